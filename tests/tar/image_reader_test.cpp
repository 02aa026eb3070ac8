// What the virtual tape reads from its image while the archiver lists a
// tape: records read one after another come in a few large reads, and
// records spaced over between the ones read are not read at all; the
// records read are the ones written, either way.  An index made again
// walks every length word of the image and so reads it all, in large
// reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/media/image_store.h"
#include "kit/media/tape_index.h"
#include "kit/media/virtual_tape.h"

namespace {

// The memory store, counting what is read from it.
class CountingStore : public kit::media::MemoryImageStore {
public:
    size_t reads = 0;
    uint64_t bytesRead = 0;
    ssize_t readAt(uint64_t offset, void* buffer, size_t n) override {
        ssize_t r = MemoryImageStore::readAt(offset, buffer, n);
        ++reads;
        if (r > 0) bytesRead += static_cast<uint64_t>(r);
        return r;
    }
};

constexpr size_t kRecord = 10240;
constexpr long kRecords = 200;

std::string record(long n) {
    std::string s(kRecord, '\0');
    for (size_t i = 0; i < kRecord; ++i) s[i] = static_cast<char>((n * 31 + static_cast<long>(i)) % 251);
    return s;
}

// The kRecords records onto the tape, a tape mark after every perFile of
// them.
void writeRecords(kit::media::VirtualTape& tape, long perFile = kRecords) {
    for (long n = 0; n < kRecords; ++n) {
        std::string data = record(n);
        ASSERT_TRUE(tape.writeRecord(reinterpret_cast<const uint8_t*>(data.data()), data.size()).ok());
        if ((n + 1) % perFile == 0) {
            ASSERT_TRUE(tape.writeMark().ok());
        }
    }
}

// The records in one tape file, its index made, the tape back at its start.
void writeToRead(kit::media::VirtualTape& tape) {
    ASSERT_NO_FATAL_FAILURE(writeRecords(tape));
    ASSERT_TRUE(tape.rewind().ok());
    ASSERT_TRUE(tape.spaceFiles(1).ok());
    ASSERT_TRUE(tape.rewind().ok());
}

// Records read, then records spaced over, in turn to the end of the tape
// file, as a listing does: a member's header (and data it reads), then
// the data of the member spaced over.
struct Step {
    long read, spaced;
};
struct Pattern {
    const char* name;
    std::vector<Step> steps;
    size_t readsAtMost;  // of the store, for the whole pass
    double shareAtMost;  // bytes read from the store / bytes of the image
};

class ImageReads : public ::testing::TestWithParam<Pattern> {};

TEST_P(ImageReads, ReadAheadFollowsWhatIsReadAndSpacedRecordsAreNotRead) {
    const Pattern& p = GetParam();
    auto owned = std::make_unique<CountingStore>();
    CountingStore* store = owned.get();
    kit::media::VirtualTape tape(std::move(owned), kit::media::DriveState{}, "memory");
    ASSERT_NO_FATAL_FAILURE(writeToRead(tape));
    store->reads = 0;
    store->bytesRead = 0;

    std::vector<uint8_t> buffer(kRecord);
    long taken = 0;
    for (long n = 0, step = 0; n < kRecords; ++step) {
        const Step& s = p.steps[static_cast<size_t>(step) % p.steps.size()];
        for (long i = 0; i < s.read && n < kRecords; ++i, ++n, ++taken) {
            size_t length = 0;
            ASSERT_TRUE(tape.readRecord(buffer.data(), buffer.size(), length).ok()) << "record " << n;
            ASSERT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(length)), record(n))
                << "record " << n;
        }
        if (s.spaced > 0 && n + s.spaced < kRecords) {
            kit::media::TapeResult r = tape.spaceRecords(s.spaced);
            ASSERT_TRUE(r.ok()) << r.detail;
            ASSERT_EQ(r.done, s.spaced);
        }
        n += s.spaced;
    }
    EXPECT_GT(taken, 0);
    uint64_t image = store->bytes().size();
    EXPECT_LE(store->reads, p.readsAtMost);
    EXPECT_LE(static_cast<double>(store->bytesRead), p.shareAtMost * static_cast<double>(image))
        << store->bytesRead << " of " << image << " bytes read in " << store->reads << " reads";
}

INSTANTIATE_TEST_SUITE_P(Patterns, ImageReads,
                         ::testing::Values(
                             // One after another: the image once, in reads that grow.
                             Pattern{"InOrder", {{1, 0}}, 25, 1.1},
                             // Members of one record and of several, read
                             // in a row or spaced over: only a little more
                             // than the records read.
                             Pattern{"MembersSpacedOver", {{3, 0}, {1, 3}, {2, 0}, {1, 8}, {1, 1}, {1, 5}}, 200, 0.6},
                             // One record in five, each a landing: the
                             // record and its length words, not its pages.
                             Pattern{"OneInFive", {{1, 4}}, 45, 0.21}),
                         [](const ::testing::TestParamInfo<Pattern>& info) { return info.param.name; });

// A look a few records back after reading forward reads about what a jump
// forward reads, not the large reads that reading in order has grown to;
// reads that do go backward, one record after another, still come in
// reads that grow.
TEST(ImageReadsBack, AShortJumpBackIsALandingAndAWalkBackReadsAhead) {
    auto owned = std::make_unique<CountingStore>();
    CountingStore* store = owned.get();
    kit::media::VirtualTape tape(std::move(owned), kit::media::DriveState{}, "memory");
    ASSERT_NO_FATAL_FAILURE(writeToRead(tape));
    std::vector<uint8_t> buffer(kRecord);
    auto readAndCheck = [&](long n) {
        size_t length = 0;
        ASSERT_TRUE(tape.readRecord(buffer.data(), buffer.size(), length).ok()) << "record " << n;
        ASSERT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(length)), record(n)) << "record " << n;
    };
    // Records read in order until a read of the image just began, then
    // a look three records back, to before what that read holds.
    long n = 0;
    for (size_t reads = 0; n < 60 || store->reads == reads; ++n) {
        ASSERT_LT(n, kRecords);
        reads = store->reads;
        readAndCheck(n);
    }
    uint64_t before = store->bytesRead;
    ASSERT_TRUE(tape.spaceRecords(-4).ok());
    readAndCheck(n - 4);
    EXPECT_LT(store->bytesRead - before, 3 * kRecord) << "the record looked at and at most one more";
    readAndCheck(n - 3);

    // Back one record at a time, over 80 records.
    constexpr long kBack = 80;
    ASSERT_GT(n, kBack + 4);
    size_t reads = store->reads;
    before = store->bytesRead;
    for (long at = n - 4; at > n - 4 - kBack; --at) {
        ASSERT_TRUE(tape.spaceRecords(-2).ok());
        readAndCheck(at);
    }
    EXPECT_LE(store->reads - reads, 20u) << "reads that grow, not one for each record";
    EXPECT_LE(store->bytesRead - before, 2 * kBack * kRecord);
}

// A walk over the whole image reads every page of it for the length
// words, though it copies out none of the records' data: read as one
// read in order, not one read for each record or two.
TEST(ImageReadsForAnIndex, AWalkOverTheImageComesInLargeReads) {
    auto owned = std::make_unique<CountingStore>();
    CountingStore* store = owned.get();
    kit::media::VirtualTape tape(std::move(owned), kit::media::DriveState{}, "memory");
    ASSERT_NO_FATAL_FAILURE(writeRecords(tape, 50));
    ASSERT_TRUE(tape.close().ok());
    store->reads = 0;
    store->bytesRead = 0;
    kit::media::ImageReader reader(*store);
    kit::media::TapeIndex index;
    ASSERT_EQ(kit::media::buildIndex(reader, index), 0);
    ASSERT_EQ(index.files.size(), 5u);  // four of 50 records, and the empty one after the last mark
    for (size_t f = 0; f < 4; ++f) {
        EXPECT_EQ(index.files[f].records, 50u) << "tape file " << f;
        EXPECT_EQ(index.files[f].recordSize, kRecord) << "tape file " << f;
    }
    uint64_t image = store->bytes().size();
    EXPECT_LE(store->reads, 20u) << store->bytesRead << " of " << image << " bytes";
    EXPECT_LE(static_cast<double>(store->bytesRead), 1.1 * static_cast<double>(image));
}

}  // namespace
