// The bytes the virtual tape writes, checked against the image format, and
// what it reads back: framing, padding, tape marks, cutting, block modes,
// capacity and early warning, erase gaps and half gaps, bad records, a
// buffer too small, a locator checked, a failed write cut back.
#include <gtest/gtest.h>

#include <string>

#include "kit/media/virtual_tape.h"
#include "tests/doubles/memory_image_store.h"
#include "tests/kit/kit_fixture.h"

using namespace kittest;
using kit::media::TapeCondition;

namespace {

struct Tape {
    kittest::MemoryImageStore* store;
    std::unique_ptr<kit::media::VirtualTape> tape;
    explicit Tape(Bytes bytes = {}, std::optional<uint64_t> capacity = std::nullopt) {
        auto owned = std::make_unique<kittest::MemoryImageStore>(std::move(bytes));
        store = owned.get();
        tape =
            std::make_unique<kit::media::VirtualTape>(std::move(owned), kit::media::DriveState{}, "memory", capacity);
    }
    kit::media::TapeResult write(const std::string& data) {
        return tape->writeRecord(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    std::string bytes() const { return std::string(store->bytes().begin(), store->bytes().end()); }
    kit::media::TapePosition where() {
        kit::media::TapePosition p;
        EXPECT_TRUE(tape->tell(p).ok());
        return p;
    }
};

std::string raw(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

TEST(ImageFormat, OddAndEvenRecordsAndTapeMarksByteForByte) {
    Tape t;
    ASSERT_TRUE(t.write("abc").ok());
    ASSERT_TRUE(t.write("wxyz").ok());
    ASSERT_TRUE(t.tape->writeMark().ok());
    ASSERT_TRUE(t.write("Q").ok());
    ASSERT_TRUE(t.tape->writeMark().ok());
    std::string expected = raw({3, 0, 0, 0}) + "abc" + raw({0, 3, 0, 0, 0}) +  // odd: one pad byte
                           raw({4, 0, 0, 0}) + "wxyz" + raw({4, 0, 0, 0}) +    // even: none
                           raw({0, 0, 0, 0}) +                                 // tape mark
                           raw({1, 0, 0, 0}) + "Q" + raw({0, 1, 0, 0, 0}) + raw({0, 0, 0, 0});
    EXPECT_EQ(t.bytes(), expected);
    kit::media::TapePosition p = t.where();
    EXPECT_EQ(p.file, 2);
    EXPECT_EQ(p.block, 0);
}

TEST(ImageFormat, LengthWordIsLittleEndianOverThreeBytes) {
    Tape t;
    std::string big(0x010203, 'x');
    ASSERT_TRUE(t.write(big).ok());
    std::string bytes = t.bytes();
    ASSERT_EQ(bytes.size(), 8u + 0x010203 + 1);
    EXPECT_EQ(bytes.substr(0, 4), raw({3, 2, 1, 0}));
    EXPECT_EQ(bytes.substr(bytes.size() - 5), raw({0, 3, 2, 1, 0}));
    EXPECT_EQ(t.tape->writeRecord(nullptr, 0).condition, TapeCondition::Invalid);
}

TEST(ImageFormat, ReadsBackWhatItWrote) {
    Tape t;
    ASSERT_TRUE(t.write("abc").ok());
    ASSERT_TRUE(t.tape->writeMark().ok());
    ASSERT_TRUE(t.write("hello").ok());
    ASSERT_TRUE(t.tape->rewind().ok());
    std::vector<uint8_t> data;
    ASSERT_TRUE(kittest::readInto(*t.tape, data).ok());
    EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
    EXPECT_EQ(kittest::readInto(*t.tape, data).condition, TapeCondition::TapeMark);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(t.where().file, 1);
    ASSERT_TRUE(kittest::readInto(*t.tape, data).ok());
    EXPECT_EQ(std::string(data.begin(), data.end()), "hello");
    // The rewind ended the tape file written.
    EXPECT_EQ(kittest::readInto(*t.tape, data).condition, TapeCondition::TapeMark);
    EXPECT_EQ(kittest::readInto(*t.tape, data).condition, TapeCondition::EndOfData);
    EXPECT_EQ(kittest::imageShape(t.store->bytes()), "R3 M R5 M");
}

TEST(ImageFormat, WritingInTheMiddleCutsTheOlderRecording) {
    Bytes b;
    record(b, 10);
    record(b, 20);
    mark(b);
    record(b, 30);
    Tape t(b);
    ASSERT_TRUE(t.tape->spaceRecords(1).ok());
    ASSERT_TRUE(t.write("hello").ok());
    Bytes expected;
    record(expected, 10);
    std::string tail = raw({5, 0, 0, 0}) + "hello" + raw({0, 5, 0, 0, 0});
    EXPECT_EQ(t.bytes(), std::string(expected.begin(), expected.end()) + tail);
    EXPECT_TRUE(t.tape->toEndOfData().ok());

    Tape erased(b);
    ASSERT_TRUE(erased.tape->spaceFiles(1).ok());
    ASSERT_TRUE(erased.tape->erase().ok());
    EXPECT_EQ(erased.store->size(), 18u + 28u + 4u);
}

TEST(ImageFormat, FixedBlockModeWritesWholeBlocksOnly) {
    Tape t;
    ASSERT_TRUE(t.tape->setBlockSize(4).ok());
    ASSERT_TRUE(t.write("abcdefgh").ok());
    EXPECT_EQ(t.bytes(),
              raw({4, 0, 0, 0}) + "abcd" + raw({4, 0, 0, 0}) + raw({4, 0, 0, 0}) + "efgh" + raw({4, 0, 0, 0}));
    EXPECT_EQ(t.where().block, 2);
    kit::media::TapeResult r = t.write("abcdef");
    EXPECT_EQ(r.condition, TapeCondition::Invalid);
    EXPECT_EQ(t.store->size(), 24u);
}

TEST(ImageFormat, EarlyWarningMarginIsAnEighthOfTheCapacityUpToFourMegabytes) {
    EXPECT_EQ(kit::media::VirtualTape::earlyWarningMargin(800), 100u);
    EXPECT_EQ(kit::media::VirtualTape::earlyWarningMargin(uint64_t(1) << 40), uint64_t(4) << 20);
}

TEST(ImageFormat, CapacityGivesEndOfMediumButLeavesRoomForATapeMark) {
    Tape t({}, 40);
    ASSERT_TRUE(t.write(std::string(10, 'a')).ok());  // 18 bytes
    ASSERT_TRUE(t.write(std::string(12, 'b')).ok());  // 20 bytes: 38 in all
    kit::media::TapeResult r = t.write("c");
    EXPECT_EQ(r.condition, TapeCondition::EndOfMedium);
    EXPECT_EQ(t.store->size(), 38u);  // nothing of the refused record
    EXPECT_TRUE(t.tape->writeMark().ok());
    EXPECT_EQ(t.store->size(), 42u);
}

TEST(ImageFormat, EraseGapsAreSkippedAndBadRecordsFlagged) {
    Bytes b;
    word(b, 0xFFFFFFFE);
    record(b, 3);
    word(b, 0xFFFFFFFE);
    word(b, 0x80000002);  // a record of 2 bytes flagged bad
    b.push_back('o');
    b.push_back('k');
    word(b, 0x80000002);
    word(b, 0xFFFFFFFF);  // end of medium: nothing further counts
    record(b, 9);
    Tape t(b);
    std::vector<uint8_t> data;
    ASSERT_TRUE(kittest::readInto(*t.tape, data).ok());
    EXPECT_EQ(data.size(), 3u);
    kit::media::TapeResult bad = kittest::readInto(*t.tape, data);
    EXPECT_EQ(bad.condition, TapeCondition::BadRecord);
    EXPECT_NE(bad.detail.find("byte 20"), std::string::npos) << bad.detail;
    EXPECT_EQ(std::string(data.begin(), data.end()), "ok");
    EXPECT_EQ(kittest::readInto(*t.tape, data).condition, TapeCondition::EndOfData);
    // Backward over the gaps to the beginning.
    kit::media::TapeResult back = t.tape->spaceRecords(-5);
    EXPECT_EQ(back.condition, TapeCondition::BeginOfTape);
    EXPECT_EQ(back.done, 2);
    EXPECT_EQ(t.tape->state().offset, 0u);
    // A write at the end-of-medium word replaces it and what lay beyond.
    ASSERT_TRUE(t.tape->toEndOfData().ok());
    ASSERT_TRUE(t.tape->writeMark().ok());
    EXPECT_EQ(t.store->size(), 34u);
}

// Half gaps, as other simulators leave them when erasing from the middle of
// a word: read either way, the reader steps half a word and is in step.
struct HalfGap {
    const char* name;
    Bytes (*image)();
    bool backward;
    uint64_t at;  // where the item read ends (backward) or begins (forward)
    kit::media::simh::ItemKind kind;
    uint64_t start, end;
};

void PrintTo(const HalfGap& c, std::ostream* os) { *os << c.name; }

Bytes halfGapAfterRecord() {
    Bytes b;
    record(b, 3);       // 0..12
    b.push_back(0xFF);  // 12..14: half a gap word
    b.push_back(0xFF);
    word(b, 0xFFFFFFFE);  // 14..18
    record(b, 4);         // 18..30
    return b;
}

Bytes halfGapAtTheEnd() {
    Bytes b;
    record(b, 3);
    word(b, 0xFFFFFFFE);  // 12..16
    b.push_back(0xFF);    // 16..18
    b.push_back(0xFF);
    return b;
}

const std::vector<HalfGap> kHalfGaps = {
    {"ForwardAfterARecord", halfGapAfterRecord, false, 12, kit::media::simh::ItemKind::Gap, 12, 14},
    {"ForwardInStepAgain", halfGapAfterRecord, false, 14, kit::media::simh::ItemKind::Gap, 14, 18},
    {"BackwardAgainstALengthWord", halfGapAfterRecord, true, 14, kit::media::simh::ItemKind::Gap, 12, 14},
    {"BackwardAtTheEndOfAGap", halfGapAtTheEnd, true, 18, kit::media::simh::ItemKind::Gap, 16, 18},
    {"BackwardInStepAgain", halfGapAtTheEnd, true, 16, kit::media::simh::ItemKind::Gap, 12, 16},
};

class HalfGaps : public ::testing::TestWithParam<HalfGap> {};

TEST_P(HalfGaps, AreSteppedOver) {
    const HalfGap& h = GetParam();
    kittest::MemoryImageStore store(h.image());
    kit::media::ImageReader reader(store);
    kit::media::simh::Item item =
        h.backward ? kit::media::simh::readBackward(reader, h.at) : kit::media::simh::readForward(reader, h.at);
    EXPECT_EQ(item.kind, h.kind) << item.problem;
    EXPECT_EQ(item.start, h.start);
    EXPECT_EQ(item.end, h.end);
}

INSTANTIATE_TEST_SUITE_P(Image, HalfGaps, ::testing::ValuesIn(kHalfGaps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageFormat, RecordsAroundAHalfGapReadBothWays) {
    Tape t(halfGapAfterRecord());
    std::vector<uint8_t> data;
    ASSERT_TRUE(kittest::readInto(*t.tape, data).ok());
    ASSERT_TRUE(kittest::readInto(*t.tape, data).ok());
    EXPECT_EQ(data.size(), 4u);
    kit::media::TapeResult back = t.tape->spaceRecords(-3);
    EXPECT_EQ(back.condition, TapeCondition::BeginOfTape);
    EXPECT_EQ(back.done, 2);
    kit::media::TapeStatus s;
    ASSERT_TRUE(t.tape->status(s).ok());
    EXPECT_EQ(s.problem, "");
}

TEST(ImageFormat, AnEmptyBadRecordIsABadRecord) {
    Bytes b;
    word(b, 0x80000000);
    word(b, 0x80000000);
    record(b, 5);
    Tape t(b);
    std::vector<uint8_t> data(10, 9);
    kit::media::TapeResult r = kittest::readInto(*t.tape, data);
    EXPECT_EQ(r.condition, TapeCondition::BadRecord);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(t.where().block, 1);
    ASSERT_TRUE(kittest::readInto(*t.tape, data).ok());
    EXPECT_EQ(t.tape->spaceRecords(-2).done, 2);
    EXPECT_EQ(t.tape->state().offset, 0u);
}

TEST(ImageFormat, ARecordLargerThanTheBufferIsLeftWithItsSize) {
    Bytes b;
    record(b, 300);
    Tape t(b);
    std::vector<uint8_t> data;
    kit::media::TapeResult r = kittest::readInto(*t.tape, data, 256);
    EXPECT_EQ(r.condition, TapeCondition::RecordTooLarge);
    EXPECT_EQ(data.size(), 300u);  // the size it needs
    EXPECT_EQ(t.tape->state().offset, 0u);
    EXPECT_TRUE(kittest::readInto(*t.tape, data, 300).ok());
}

TEST(ImageFormat, FixedBlockReadsStopBeforeABlockOfAnotherSize) {
    Bytes b;
    record(b, 4);
    record(b, 4);
    record(b, 6);
    Tape t(b);
    ASSERT_TRUE(t.tape->setBlockSize(4).ok());
    std::vector<uint8_t> data;
    EXPECT_TRUE(kittest::readInto(*t.tape, data, 12).ok());
    EXPECT_EQ(data.size(), 8u);
    kit::media::TapeResult r = kittest::readInto(*t.tape, data, 12);
    EXPECT_EQ(r.condition, TapeCondition::IoError);
    EXPECT_NE(r.detail.find("holds 6 bytes, not one block of 4"), std::string::npos) << r.detail;
    EXPECT_EQ(t.where().block, 2);
}

// Locators: where tell() was, on a record boundary of the tape file named.
TEST(ImageFormat, LocateGoesOnlyWhereATapeCanStand) {
    Bytes b;
    record(b, 10);  // 0..18, an even tape file of two records
    record(b, 10);  // 18..36
    mark(b);        // 36..40
    record(b, 5);   // 40..54, then an uneven one
    record(b, 7);   // 54..70
    Tape t(b);
    struct {
        kit::media::TapePosition where;
        TapeCondition expect;
    } cases[] = {
        {{0, 1, 18}, TapeCondition::None},    {{0, 2, 36}, TapeCondition::None},
        {{1, 0, 40}, TapeCondition::None},    {{1, 1, 54}, TapeCondition::None},
        {{1, 2, 70}, TapeCondition::None},    {{0, 1, 20}, TapeCondition::Invalid},
        {{0, 2, 18}, TapeCondition::Invalid}, {{1, 1, 18}, TapeCondition::Invalid},
        {{0, 3, 38}, TapeCondition::Invalid}, {{1, 1, 60}, TapeCondition::Invalid},
        {{1, 0, 71}, TapeCondition::Invalid}, {{0, 0, -1}, TapeCondition::Invalid},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(t.tape->rewind().ok());
        kit::media::TapeResult r = t.tape->locate(c.where);
        EXPECT_EQ(r.condition, c.expect) << c.where.locator << ": " << r.detail;
        kit::media::TapePosition expected =
            c.expect == TapeCondition::None ? c.where : kit::media::TapePosition{0, 0, 0};
        EXPECT_EQ(t.where(), expected) << c.where.locator;
    }
}

TEST(ImageFormat, AWriteThatFailsHalfwayIsCutBack) {
    Bytes b;
    record(b, 10);
    mark(b);
    record(b, 20);
    for (bool mark : {false, true}) {
        Tape t(b);
        ASSERT_TRUE(t.tape->spaceRecords(1).ok());
        t.store->failWritesAfter(mark ? 2 : 6, ENOSPC);
        kit::media::TapeResult r = mark ? t.tape->writeMark() : t.write(std::string(30, 'x'));
        EXPECT_EQ(r.condition, TapeCondition::IoError);
        EXPECT_NE(r.detail.find("No space left on device"), std::string::npos) << r.detail;
        // The tape ends where the write began, and says where it stands.
        EXPECT_EQ(kittest::imageShape(t.store->bytes()), "R10");
        EXPECT_EQ(t.where(), (kit::media::TapePosition{0, 1, 18}));
        EXPECT_EQ(*t.tape->index(), [&] {
            kit::media::TapeIndex built;
            kit::media::ImageReader reader(*t.store);
            EXPECT_EQ(kit::media::buildIndex(reader, built), 0);
            return built;
        }());
    }
}

// Records gathered for one write make the image that writing each at once
// makes, byte for byte, and the tape counts them as written before they are.
TEST(ImageFormat, GatheredRecordsMakeTheSameImage) {
    auto writeAll = [](Tape& t) {
        EXPECT_TRUE(t.write("abc").ok());
        EXPECT_TRUE(t.write(std::string(40, 'b')).ok());
        EXPECT_TRUE(t.write(std::string(200, 'c')).ok());  // larger than what is gathered: straight
        EXPECT_TRUE(t.tape->writeMark().ok());
        EXPECT_TRUE(t.tape->setBlockSize(6).ok());
        EXPECT_TRUE(t.write(std::string(60, 'd')).ok());  // ten blocks, out in several writes
        EXPECT_TRUE(t.tape->setBlockSize(0).ok());
        EXPECT_TRUE(t.write("e").ok());
    };
    Tape once, gathered;
    gathered.store->gather(64);
    writeAll(once);
    writeAll(gathered);
    kit::media::TapeStatus s;
    ASSERT_TRUE(gathered.tape->status(s).ok());
    EXPECT_EQ(s.bytesUsed, once.store->size());
    EXPECT_LT(gathered.store->size(), once.store->size());
    EXPECT_EQ(gathered.where(), once.where());
    ASSERT_TRUE(gathered.tape->flush().ok());
    EXPECT_EQ(gathered.bytes(), once.bytes());
    // Read back without a rewind first: what is gathered goes out before the tape moves.
    Tape reread;
    reread.store->gather(64);
    writeAll(reread);
    EXPECT_EQ(reread.tape->spaceRecords(-1).done, 1);
    std::vector<uint8_t> data;
    ASSERT_TRUE(kittest::readInto(*reread.tape, data).ok());
    EXPECT_EQ(std::string(data.begin(), data.end()), "e");
    // Backing over a record left the tape file open: no mark is owed.
    ASSERT_TRUE(reread.tape->close().ok());
    EXPECT_EQ(reread.bytes(), once.bytes());
}

// A write of gathered records that fails: the image is cut back to the last
// record it holds whole.  When records the writer was told were written are
// lost with it, the tape says so and stands nowhere until it is rewound.
struct GatherFailure {
    const char* name;
    size_t gather;
    uint32_t blockSize;
    std::vector<size_t> writes;      // records written (the last write to fail, else the flush after them)
    size_t room;                     // bytes the image takes before it fails
    const char* shape;               // the image left
    kit::media::TapePosition after;  // where the tape then stands
    const char* lost;                // the end the message names, "" when nothing written was lost
};

void PrintTo(const GatherFailure& c, std::ostream* os) { *os << c.name; }

const std::vector<GatherFailure> kGatherFailures = {
    // Three records of 18 bytes gathered, then the flush fails.
    {"AtTheFlush", 100, 0, {10, 10, 10}, 5, "R10", {-1, -1, -1}, "tape file 0, block 1"},
    // Two records go out whole when the third comes; the third and fourth fail with the fifth.
    {"AfterAWriteThatWentOut",
     40,
     0,
     {10, 10, 10, 10, 10},
     36 + 5,
     "R10 R10 R10",
     {-1, -1, -1},
     "tape file 0, block 3"},
    // Nothing gathered before it: a record too large to gather fails where it is written.
    {"OfARecordWrittenAtOnce", 40, 0, {100}, 10, "R10", {0, 1, 18}, ""},
    // Six blocks in one write: the first two go out, the next two fail; the
    // write is undone whole, and nothing written before it is lost.
    {"InsideOneWrite", 40, 10, {60}, 36 + 5, "R10", {0, 1, 18}, ""},
};

class GatherFailures : public ::testing::TestWithParam<GatherFailure> {};

TEST_P(GatherFailures, CutTheImageBackToWhatItHoldsWhole) {
    const GatherFailure& c = GetParam();
    Bytes b;
    record(b, 10);
    mark(b);
    record(b, 20);
    Tape t(b);
    t.store->gather(c.gather);
    ASSERT_TRUE(t.tape->spaceRecords(1).ok());
    ASSERT_TRUE(t.tape->setBlockSize(c.blockSize).ok());
    t.store->failWritesAfter(c.room, ENOSPC);
    kit::media::TapeResult r;
    for (size_t size : c.writes)
        if (!(r = t.write(std::string(size, 'x'))).ok()) break;
    if (r.ok()) r = t.tape->flush();
    EXPECT_EQ(r.condition, TapeCondition::IoError);
    EXPECT_NE(r.detail.find("cannot write the tape image: No space left on device"), std::string::npos) << r.detail;
    std::string lost = std::string("the tape now ends at ") + c.lost + ", and what was written after that is lost";
    EXPECT_EQ(r.detail.find(lost) != std::string::npos, *c.lost != 0) << r.detail;
    EXPECT_EQ(kittest::imageShape(t.store->bytes()), c.shape);
    EXPECT_EQ(t.where(), c.after);
    EXPECT_EQ(*t.tape->index(), [&] {
        kit::media::TapeIndex built;
        kit::media::ImageReader reader(*t.store);
        EXPECT_EQ(kit::media::buildIndex(reader, built), 0);
        return built;
    }());
    if (*c.lost) {
        EXPECT_EQ(t.write("y").condition, TapeCondition::IoError);
        EXPECT_EQ(t.tape->writeMark().condition, TapeCondition::IoError);
    }
    // Nothing was written in this run: no tape mark is owed.
    t.store->failWritesAfter(0, 0);
    ASSERT_TRUE(t.tape->close().ok());
    EXPECT_EQ(kittest::imageShape(t.store->bytes()), c.shape);
}

INSTANTIATE_TEST_SUITE_P(Image, GatherFailures, ::testing::ValuesIn(kGatherFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Records of 64 KiB and more go straight into the caller's buffer; what
// they give, and what follows them, is what the reader gives for small ones.
class LargeRecords : public ::testing::TestWithParam<bool> {};

TEST_P(LargeRecords, ReadAsSmallOnesAre) {
    Bytes b;
    record(b, 70001, 1);  // odd: a pad byte before the trailer
    record(b, 10, 2);
    word(b, 0x80010000);  // 65536 bytes flagged bad
    b.insert(b.end(), 65536, 7);
    word(b, 0x80010000);
    mark(b);
    record(b, 100000, 3);
    const uint64_t damagedAt = b.size();
    word(b, 80000);  // its trailer says otherwise
    b.insert(b.end(), 80000, 4);
    word(b, 80001);
    TempDir dir;
    std::unique_ptr<kit::media::ImageStore> store;
    if (GetParam()) {
        writeFile(dir / "tape.tap", b);
        std::unique_ptr<kit::media::FileImageStore> file;
        ASSERT_EQ(kit::media::FileImageStore::open(dir / "tape.tap", true, file), 0);
        store = std::move(file);
    } else {
        store = std::make_unique<kittest::MemoryImageStore>(b);
    }
    kit::media::VirtualTape tape(std::move(store), kit::media::DriveState{}, "test");
    auto pattern = [](const std::vector<uint8_t>& data, uint8_t seed) {
        for (size_t i = 0; i < data.size(); ++i)
            if (data[i] != static_cast<uint8_t>(seed + i)) return false;
        return true;
    };
    std::vector<uint8_t> data;
    ASSERT_TRUE(kittest::readInto(tape, data).ok());
    EXPECT_EQ(data.size(), 70001u);
    EXPECT_TRUE(pattern(data, 1));
    ASSERT_TRUE(kittest::readInto(tape, data).ok());
    EXPECT_EQ(data.size(), 10u);
    EXPECT_TRUE(pattern(data, 2));
    EXPECT_EQ(kittest::readInto(tape, data).condition, TapeCondition::BadRecord);
    EXPECT_EQ(data, std::vector<uint8_t>(65536, 7));
    EXPECT_EQ(kittest::readInto(tape, data).condition, TapeCondition::TapeMark);
    kit::media::TapeResult r = kittest::readInto(tape, data, 90000);
    EXPECT_EQ(r.condition, TapeCondition::RecordTooLarge);
    EXPECT_EQ(data.size(), 100000u);
    ASSERT_TRUE(kittest::readInto(tape, data, 100000).ok());
    EXPECT_TRUE(pattern(data, 3));
    r = kittest::readInto(tape, data);
    EXPECT_EQ(r.condition, TapeCondition::Damaged);
    EXPECT_EQ(r.detail,
              "tape image damaged at byte " + std::to_string(damagedAt) + ": header 0x13880 but trailer 0x13881");
    kit::media::TapePosition p;
    ASSERT_TRUE(tape.tell(p).ok());
    EXPECT_EQ(p, (kit::media::TapePosition{1, 1, static_cast<int64_t>(damagedAt)}));
    // Back over what was read straight, to read it again.
    EXPECT_EQ(tape.spaceRecords(-1).done, 1);
    ASSERT_TRUE(kittest::readInto(tape, data).ok());
    EXPECT_TRUE(pattern(data, 3));
}

INSTANTIATE_TEST_SUITE_P(Image, LargeRecords, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "InAFile" : "InMemory"); });

// A file image reads and writes a record and its framing in one call, and
// a read past the end of the file gives what there is.
TEST(ImageFormat, AFileImageMovesPartsAsOneRunOfBytes) {
    TempDir dir;
    writeFile(dir / "tape.tap", Bytes{});
    std::unique_ptr<kit::media::FileImageStore> store;
    ASSERT_EQ(kit::media::FileImageStore::open(dir / "tape.tap", store), 0);
    std::string head = "head", body = "the record", tail = "tail";
    struct iovec out[3] = {{head.data(), 4}, {body.data(), body.size()}, {tail.data(), 4}};
    ASSERT_EQ(store->writeAtv(2, out, 3), 0);
    EXPECT_EQ(store->size(), 20u);
    EXPECT_EQ(readFile(dir / "tape.tap"), std::string(2, '\0') + "headthe recordtail");
    char first[12], second[10];
    struct iovec in[2] = {{first, sizeof first}, {second, sizeof second}};
    ASSERT_EQ(store->readAtv(4, in, 2), 16);
    EXPECT_EQ(std::string(first, 12), "adthe record");
    EXPECT_EQ(std::string(second, 4), "tail");
}

TEST(ImageFormat, WriteProtectedImageRefusesWrites) {
    Bytes b;
    record(b, 4);
    kit::media::VirtualTape tape(std::make_unique<kittest::MemoryImageStore>(b, false), kit::media::DriveState{},
                                 "memory");
    EXPECT_EQ(tape.writeMark().condition, TapeCondition::WriteProtected);
    EXPECT_EQ(tape.erase().condition, TapeCondition::WriteProtected);
    kit::media::TapeStatus s;
    ASSERT_TRUE(tape.status(s).ok());
    EXPECT_EQ(s.writeProtected, true);
    EXPECT_EQ(s.filesRecorded, 1);
}

}  // namespace
