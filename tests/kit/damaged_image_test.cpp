// Damaged images: every kind of broken framing stops the tape before the
// damage with the byte offset named; read backward it is named the same,
// and a position past it is none the tape can stand at.  A move that meets
// damage leaves the tape where it really stands or says the position is not
// known, and nothing is written at a position not known.  A record cut short
// by the end of the image (a writer stopped in it) is the end of data.
#include <gtest/gtest.h>

#include "kit/media/virtual_tape.h"
#include "tests/doubles/memory_image_store.h"
#include "tests/kit/kit_fixture.h"

using namespace kittest;
using kit::media::TapeCondition;

namespace {

struct Damage {
    const char* name;
    Bytes (*image)();
    bool backward;    // approached from the end of the image instead of the beginning
    uint64_t offset;  // where the damage is named, and where the tape then stands
    const char* reason;
};

void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

Bytes goodThen(void (*bad)(Bytes&)) {
    Bytes b;
    record(b, 10);  // 18 bytes
    mark(b);        // 22
    bad(b);
    return b;
}

const std::vector<Damage> kDamages = {
    {"ReservedBitsInALength", [] { return goodThen([](Bytes& b) { word(b, 0x01000005); }); }, false, 22,
     "reserved bits set in 0x1000005"},
    {"ReservedMarker", [] { return goodThen([](Bytes& b) { word(b, 0xFF000010); }); }, false, 22, "reserved marker"},
    {"TrailerDiffersFromHeader",
     [] {
         return goodThen([](Bytes& b) {
             word(b, 4);
             word(b, 0);
             word(b, 5);
         });
     },
     false, 22, "header 0x4 but trailer 0x5"},
    {"HeaderDiffersFromTrailerBackward",
     [] {
         return goodThen([](Bytes& b) {
             word(b, 9);  // says 9 where the trailer says 8
             word(b, 0);
             word(b, 0);
             word(b, 8);
         });
     },
     true, 22, "header 0x9 but trailer 0x8"},
    {"RecordBeginsBeforeTheTape", [] { return goodThen([](Bytes& b) { word(b, 40); }); }, true, 22,
     "length 40 reaches before the tape"},
    {"ReservedBitsBackward", [] { return goodThen([](Bytes& b) { word(b, 0x00100000 | 0x02000000); }); }, true, 22,
     "reserved bits set in 0x2100000"},
};

class DamagedImage : public ::testing::TestWithParam<Damage> {};

void expectStoppedAt(kit::media::VirtualTape& tape, const kit::media::TapeResult& r, const Damage& d, uint64_t offset) {
    EXPECT_EQ(r.condition, TapeCondition::Damaged) << r.detail;
    EXPECT_NE(r.detail.find("tape image damaged at byte " + std::to_string(d.offset)), std::string::npos) << r.detail;
    EXPECT_NE(r.detail.find(d.reason), std::string::npos) << r.detail;
    EXPECT_EQ(tape.state().offset, offset);
}

TEST_P(DamagedImage, StopsBeforeTheDamageNamingItsOffset) {
    const Damage& d = GetParam();
    Bytes bytes = d.image();
    if (d.backward) {
        kittest::MemoryImageStore store(bytes);
        kit::media::ImageReader reader(store);
        kit::media::simh::Item item = kit::media::simh::readBackward(reader, bytes.size());
        EXPECT_EQ(item.kind, kit::media::simh::ItemKind::Damaged);
        EXPECT_NE(item.problem.find("tape image damaged at byte " + std::to_string(d.offset)), std::string::npos)
            << item.problem;
        EXPECT_NE(item.problem.find(d.reason), std::string::npos) << item.problem;
        // A state left at the end of such an image is not trusted.
        kit::media::DriveState end;
        end.offset = bytes.size();
        end.position = {1, 1, static_cast<int64_t>(bytes.size())};
        kit::media::VirtualTape tape(std::make_unique<kittest::MemoryImageStore>(bytes), end, "memory");
        std::string why;
        EXPECT_FALSE(tape.positionValid(why));
        return;
    }
    // Each operation on a fresh tape, so none profits from another's stop.
    using Op = kit::media::TapeResult (*)(kit::media::VirtualTape&);
    std::vector<Op> forward = {
        [](kit::media::VirtualTape& t) { return t.toEndOfData(); },
        [](kit::media::VirtualTape& t) { return t.spaceFiles(3); },
        [](kit::media::VirtualTape& t) { return t.spaceRecords(5); },
        [](kit::media::VirtualTape& t) {
            std::vector<uint8_t> data;
            kit::media::TapeResult r;
            for (int i = 0; i < 5 && (r.ok() || r.condition == TapeCondition::TapeMark); ++i)
                r = kittest::readInto(t, data);
            return r;
        },
    };
    for (Op op : forward) {
        kit::media::VirtualTape tape(std::make_unique<kittest::MemoryImageStore>(bytes), kit::media::DriveState{},
                                     "memory");
        ASSERT_TRUE(tape.spaceFiles(1).ok());
        uint64_t before = tape.state().offset;
        expectStoppedAt(tape, op(tape), d, before);
    }
    kit::media::VirtualTape tape(std::make_unique<kittest::MemoryImageStore>(bytes), kit::media::DriveState{},
                                 "memory");
    kit::media::TapeStatus s;
    ASSERT_TRUE(tape.status(s).ok());
    EXPECT_NE(s.problem.find("at byte " + std::to_string(d.offset)), std::string::npos) << s.problem;
    EXPECT_EQ(tape.state().offset, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, DamagedImage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Images whose last record the end of the file cuts short, after a record
// and a tape mark (22 bytes).
struct Cut {
    const char* name;
    void (*cut)(Bytes&);
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

const std::vector<Cut> kCuts = {
    {"InsideItsData",
     [](Bytes& b) {
         word(b, 100);
         word(b, 0);
     }},
    {"InsideItsLengthWord",
     [](Bytes& b) {
         b.push_back(7);
         b.push_back(0);
     }},
    {"InsideItsTrailer",
     [](Bytes& b) {
         Bytes whole;
         record(whole, 9);
         b.insert(b.end(), whole.begin(), whole.end() - 2);
     }},
    {"AnEmptyBadRecordWithoutItsTrailer", [](Bytes& b) { word(b, 0x80000000); }},
};

class CutImage : public ::testing::TestWithParam<Cut> {};

TEST_P(CutImage, EndsTheDataAndIsWrittenOver) {
    Bytes bytes = goodThen(GetParam().cut);
    auto store = std::make_unique<kittest::MemoryImageStore>(bytes);
    kittest::MemoryImageStore& image = *store;
    kit::media::VirtualTape tape(std::move(store), kit::media::DriveState{}, "memory");
    ASSERT_EQ(tape.cutRecord(), std::optional<uint64_t>(22));

    std::vector<uint8_t> data;
    EXPECT_TRUE(readInto(tape, data).ok());
    EXPECT_EQ(readInto(tape, data).condition, TapeCondition::TapeMark);
    kit::media::TapeResult r = readInto(tape, data);
    EXPECT_EQ(r.condition, TapeCondition::EndOfData) << r.detail;
    EXPECT_EQ(tape.state().offset, 22u);

    ASSERT_TRUE(tape.rewind().ok());
    r = tape.toEndOfData();
    EXPECT_TRUE(r.ok()) << r.detail;
    kit::media::TapePosition p;
    ASSERT_TRUE(tape.tell(p).ok());
    EXPECT_EQ(p, (kit::media::TapePosition{1, 0, 22}));
    kit::media::TapeStatus s;
    ASSERT_TRUE(tape.status(s).ok());
    EXPECT_EQ(s.problem, "");
    EXPECT_EQ(s.filesRecorded, 1);
    std::string why;
    EXPECT_TRUE(tape.positionValid(why)) << why;

    const uint8_t five[5] = {5, 4, 3, 2, 1};
    ASSERT_TRUE(tape.writeRecord(five, 5).ok());
    ASSERT_TRUE(tape.close().ok());
    EXPECT_EQ(imageShape(image.bytes()), "R10 M R5 M");
    EXPECT_EQ(image.bytes().size(), 22u + 14 + 4);
}

INSTANTIATE_TEST_SUITE_P(Images, CutImage, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CutImage, ACutRecordIsFoundOnlyAtTheEndOfTheImage) {
    // Whole images, and damage that is not at the end: no cut record.
    Bytes whole = goodThen([](Bytes& b) { record(b, 5); });
    Bytes damagedBeforeTheEnd = goodThen([](Bytes& b) {
        word(b, 4);
        word(b, 0);
        word(b, 5);
        record(b, 5);
    });
    for (const Bytes& bytes : {whole, damagedBeforeTheEnd, Bytes{}}) {
        kit::media::VirtualTape tape(std::make_unique<kittest::MemoryImageStore>(bytes), kit::media::DriveState{},
                                     "memory");
        EXPECT_EQ(tape.cutRecord(), std::nullopt) << imageShape(bytes);
    }
    kit::media::VirtualTape tape(std::make_unique<kittest::MemoryImageStore>(damagedBeforeTheEnd),
                                 kit::media::DriveState{}, "memory");
    EXPECT_EQ(tape.toEndOfData().condition, TapeCondition::Damaged);
}

// A tape that was sound when its index and drive state were kept (at the
// end of tape file 3), read after the tape mark that ends tape file 1 (at
// byte 80) turned to garbage: the moves planned on the index meet the
// damage where they land.
Bytes soundTape() {
    Bytes b;
    record(b, 10);  // 0
    mark(b);        // 18
    record(b, 20);  // 22
    record(b, 21);  // 50
    mark(b);        // 80
    record(b, 30);  // 84
    record(b, 30);  // 122
    mark(b);        // 160
    record(b, 40);  // 164, ends at 212
    return b;
}

struct AfterDamage {
    const char* name;
    kit::media::TapeResult (*move)(kit::media::VirtualTape&);
    // Where the sound tape stands after the move.
    kit::media::TapePosition sound;
    // Whether the damaged one stands there too: a move planned on the
    // index that lands before the damage knows where it stands; one that
    // lands on the damaged mark does not.
    bool known;
};

void PrintTo(const AfterDamage& c, std::ostream* os) { *os << c.name; }

const std::vector<AfterDamage> kMoves = {
    {"ToTheEndOfData", [](kit::media::VirtualTape& t) { return t.toEndOfData(); }, {3, 1, 212}, true},
    {"BackOneFile", [](kit::media::VirtualTape& t) { return t.spaceFiles(-1); }, {2, 2, 160}, true},
    {"BackOverTheDamagedMark", [](kit::media::VirtualTape& t) { return t.spaceFiles(-2); }, {1, 2, 80}, false},
    {"BackToTheFirstFile", [](kit::media::VirtualTape& t) { return t.spaceFiles(-3); }, {0, 1, 18}, true},
    {"BackOneRecord", [](kit::media::VirtualTape& t) { return t.spaceRecords(-1); }, {3, 0, 164}, true},
    {"BackIntoTheFileBefore", [](kit::media::VirtualTape& t) { return t.spaceRecords(-4); }, {2, 2, 160}, true},
    {"BackOverAFileAndIntoTheDamage",
     [](kit::media::VirtualTape& t) {
         kit::media::TapeResult r = t.spaceFiles(-1);
         return r.ok() ? t.spaceRecords(-3) : r;
     },
     {1, 2, 80},
     false},
};

class MoveAfterDamage : public ::testing::TestWithParam<AfterDamage> {};

TEST_P(MoveAfterDamage, LeavesTheTapeWhereItStandsOrNotKnownAndWritesNothingThere) {
    const Bytes sound = soundTape();
    kittest::MemoryImageStore soundStore(sound);
    kit::media::ImageReader reader(soundStore);
    kit::media::TapeIndex index;
    ASSERT_EQ(kit::media::buildIndex(reader, index), 0);
    Bytes damaged = sound;
    damaged[83] = 0x01;  // the mark at 80 now has reserved bits set
    kit::media::DriveState atEnd;
    atEnd.offset = sound.size();
    atEnd.position = {3, 1, static_cast<int64_t>(sound.size())};
    kit::media::DriveState saved;
    auto store = std::make_unique<kittest::MemoryImageStore>(damaged);
    kittest::MemoryImageStore& image = *store;
    kit::media::VirtualTape tape(
        std::move(store), atEnd, "memory", std::nullopt,
        [&saved](const kit::media::DriveState& s) {
            saved = s;
            return kit::media::TapeResult{};
        },
        index);

    kit::media::TapeResult moved = GetParam().move(tape);
    kit::media::TapePosition p;
    ASSERT_TRUE(tape.tell(p).ok());
    const bool known = p != kit::media::TapePosition{-1, -1, -1};
    ASSERT_EQ(known, GetParam().known) << moved.detail;
    if (known) {
        EXPECT_EQ(p, GetParam().sound) << moved.detail;
        ASSERT_TRUE(tape.writeMark().ok());
        EXPECT_EQ(image.bytes().size(), static_cast<size_t>(p.locator) + 4);
        EXPECT_TRUE(std::equal(image.bytes().begin(), image.bytes().begin() + p.locator, damaged.begin()));
        return;
    }
    EXPECT_EQ(moved.condition, TapeCondition::Damaged);
    EXPECT_NE(moved.detail.find("damaged at byte 80"), std::string::npos) << moved.detail;
    // Nothing that writes is done at a position not known.
    const uint8_t one[1] = {1};
    using Write = kit::media::TapeResult (*)(kit::media::VirtualTape&, const uint8_t*);
    for (Write write : std::initializer_list<Write>{
             [](kit::media::VirtualTape&t, const uint8_t*d) { return t.writeRecord(d, 1); },
             [](kit::media::VirtualTape&t, const uint8_t*) { return t.writeMark(); },
             [](kit::media::VirtualTape&t, const uint8_t*) { return t.erase(); },
         }) {
        kit::media::TapeResult r = write(tape, one);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.detail.find("position is not known"), std::string::npos) << r.detail;
    }
    EXPECT_EQ(image.bytes(), damaged);
    // The state kept says so, and a rewind sets a position again.
    ASSERT_TRUE(tape.close().ok());
    EXPECT_FALSE(saved.positionKnown);
    ASSERT_TRUE(tape.rewind().ok());
    ASSERT_TRUE(tape.tell(p).ok());
    EXPECT_EQ(p, (kit::media::TapePosition{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Moves, MoveAfterDamage, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
