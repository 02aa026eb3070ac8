// The bytes the virtual tape writes, checked against the image format, and
// what it reads back: framing, padding, tape marks, cutting, block modes,
// capacity, erase gaps and bad records.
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
    EXPECT_EQ(kittest::readInto(*t.tape, data).condition, TapeCondition::EndOfData);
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
