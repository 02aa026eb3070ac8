// The bytes the virtual tape writes, checked against the image format, and
// what it reads back: framing, padding, tape marks, cutting, block modes,
// capacity and early warning, erase gaps and half gaps, bad records, a
// buffer too small, a locator checked, a failed write cut back.
#include <gtest/gtest.h>

#include <string>

#include "kit_fixture.h"
#include "virtual_tape.h"

using namespace kittest;
using kit::TapeCondition;

namespace {

struct Tape {
    kit::MemoryImageStore* store;
    std::unique_ptr<kit::VirtualTape> tape;
    explicit Tape(Bytes bytes = {}, std::optional<uint64_t> capacity = std::nullopt) {
        auto owned = std::make_unique<kit::MemoryImageStore>(std::move(bytes));
        store = owned.get();
        tape = std::make_unique<kit::VirtualTape>(std::move(owned), kit::DriveState{}, "memory", capacity);
    }
    kit::TapeResult write(const std::string& data) {
        return tape->writeRecord(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    std::string bytes() const { return std::string(store->bytes().begin(), store->bytes().end()); }
    kit::TapePosition where() {
        kit::TapePosition p;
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
    kit::TapePosition p = t.where();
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
    EXPECT_EQ(t.bytes(), raw({4, 0, 0, 0}) + "abcd" + raw({4, 0, 0, 0}) + raw({4, 0, 0, 0}) + "efgh" + raw({4, 0, 0, 0}));
    EXPECT_EQ(t.where().block, 2);
    kit::TapeResult r = t.write("abcdef");
    EXPECT_EQ(r.condition, TapeCondition::Invalid);
    EXPECT_EQ(t.store->size(), 24u);
}

TEST(ImageFormat, EarlyWarningMarginIsAnEighthOfTheCapacityUpToFourMegabytes) {
    EXPECT_EQ(kit::VirtualTape::earlyWarningMargin(800), 100u);
    EXPECT_EQ(kit::VirtualTape::earlyWarningMargin(uint64_t(1) << 40), uint64_t(4) << 20);
}

TEST(ImageFormat, CapacityGivesEndOfMediumButLeavesRoomForATapeMark) {
    Tape t({}, 40);
    ASSERT_TRUE(t.write(std::string(10, 'a')).ok());  // 18 bytes
    ASSERT_TRUE(t.write(std::string(12, 'b')).ok());  // 20 bytes: 38 in all
    kit::TapeResult r = t.write("c");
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
    kit::TapeResult bad = kittest::readInto(*t.tape, data);
    EXPECT_EQ(bad.condition, TapeCondition::BadRecord);
    EXPECT_NE(bad.detail.find("byte 20"), std::string::npos) << bad.detail;
    EXPECT_EQ(std::string(data.begin(), data.end()), "ok");
    EXPECT_EQ(kittest::readInto(*t.tape, data).condition, TapeCondition::EndOfData);
    // Backward over the gaps to the beginning.
    kit::TapeResult back = t.tape->spaceRecords(-5);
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
    kit::simh::ItemKind kind;
    uint64_t start, end;
};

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
    {"ForwardAfterARecord", halfGapAfterRecord, false, 12, kit::simh::ItemKind::Gap, 12, 14},
    {"ForwardInStepAgain", halfGapAfterRecord, false, 14, kit::simh::ItemKind::Gap, 14, 18},
    {"BackwardAgainstALengthWord", halfGapAfterRecord, true, 14, kit::simh::ItemKind::Gap, 12, 14},
    {"BackwardAtTheEndOfAGap", halfGapAtTheEnd, true, 18, kit::simh::ItemKind::Gap, 16, 18},
    {"BackwardInStepAgain", halfGapAtTheEnd, true, 16, kit::simh::ItemKind::Gap, 12, 16},
};

class HalfGaps : public ::testing::TestWithParam<HalfGap> {};

TEST_P(HalfGaps, AreSteppedOver) {
    const HalfGap& h = GetParam();
    kit::MemoryImageStore store(h.image());
    kit::ImageReader reader(store);
    kit::simh::Item item = h.backward ? kit::simh::readBackward(reader, h.at) : kit::simh::readForward(reader, h.at);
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
    kit::TapeResult back = t.tape->spaceRecords(-3);
    EXPECT_EQ(back.condition, TapeCondition::BeginOfTape);
    EXPECT_EQ(back.done, 2);
    kit::TapeStatus s;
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
    kit::TapeResult r = kittest::readInto(*t.tape, data);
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
    kit::TapeResult r = kittest::readInto(*t.tape, data, 256);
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
    kit::TapeResult r = kittest::readInto(*t.tape, data, 12);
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
        kit::TapePosition where;
        TapeCondition expect;
    } cases[] = {
        {{0, 1, 18}, TapeCondition::None},     {{0, 2, 36}, TapeCondition::None},
        {{1, 0, 40}, TapeCondition::None},     {{1, 1, 54}, TapeCondition::None},
        {{1, 2, 70}, TapeCondition::None},     {{0, 1, 20}, TapeCondition::Invalid},
        {{0, 2, 18}, TapeCondition::Invalid},  {{1, 1, 18}, TapeCondition::Invalid},
        {{0, 3, 38}, TapeCondition::Invalid},  {{1, 1, 60}, TapeCondition::Invalid},
        {{1, 0, 71}, TapeCondition::Invalid},  {{0, 0, -1}, TapeCondition::Invalid},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(t.tape->rewind().ok());
        kit::TapeResult r = t.tape->locate(c.where);
        EXPECT_EQ(r.condition, c.expect) << c.where.locator << ": " << r.detail;
        kit::TapePosition expected = c.expect == TapeCondition::None ? c.where : kit::TapePosition{0, 0, 0};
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
        kit::TapeResult r = mark ? t.tape->writeMark() : t.write(std::string(30, 'x'));
        EXPECT_EQ(r.condition, TapeCondition::IoError);
        EXPECT_NE(r.detail.find("No space left on device"), std::string::npos) << r.detail;
        // The tape ends where the write began, and says where it stands.
        EXPECT_EQ(kittest::imageShape(t.store->bytes()), "R10");
        EXPECT_EQ(t.where(), (kit::TapePosition{0, 1, 18}));
        EXPECT_EQ(*t.tape->index(), [&] {
            kit::TapeIndex built;
            kit::ImageReader reader(*t.store);
            EXPECT_EQ(kit::buildIndex(reader, built), 0);
            return built;
        }());
    }
}

TEST(ImageFormat, WriteProtectedImageRefusesWrites) {
    Bytes b;
    record(b, 4);
    kit::VirtualTape tape(std::make_unique<kit::MemoryImageStore>(b, false), kit::DriveState{}, "memory");
    EXPECT_EQ(tape.writeMark().condition, TapeCondition::WriteProtected);
    EXPECT_EQ(tape.erase().condition, TapeCondition::WriteProtected);
    kit::TapeStatus s;
    ASSERT_TRUE(tape.status(s).ok());
    EXPECT_EQ(s.writeProtected, true);
    EXPECT_EQ(s.filesRecorded, 1);
}

}  // namespace
