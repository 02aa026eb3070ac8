// An archive cut off by a failed write: its tape file is ended by a tape
// mark where the medium allows, after whatever of it the medium kept; on an
// image whose file size limit cut gathered records back, on a drive after a
// write error (which leaves st not knowing where it stands), and where no
// write gets through any more the mark is said to be missing and the next
// create writes it.
#include <gtest/gtest.h>

#include <cerrno>

#include "kit/media/st_drive.h"
#include "kit/media/virtual_tape.h"
#include "kit/tar/records/record_writer.h"
#include "tests/doubles/memory_image_store.h"
#include "tests/kit/kit_fixture.h"
#include "tests/kit/st_double.h"

namespace {

using kit::media::TapeCondition;
using kit::media::TapeResult;

// Writes records of 1024 bytes until one fails; the number written.
long writeUntilFailure(kit::tar::RecordWriter& records, TapeResult& failure) {
    EXPECT_TRUE(records.beginAppend().ok());
    std::vector<uint8_t> record(1024, 'c');
    for (long written = 0; written < 100000; ++written)
        if (!(failure = records.write(record.data(), record.size())).ok()) return written;
    ADD_FAILURE() << "no write failed";
    return 0;
}

// A file size limit: every write that would reach past it fails whole.
struct SizeLimit : kittest::MemoryImageStore {
    using MemoryImageStore::MemoryImageStore;
    uint64_t limit = UINT64_MAX;
    int writeAt(uint64_t offset, const void* data, size_t n) override {
        return offset + n > limit ? EFBIG : MemoryImageStore::writeAt(offset, data, n);
    }
};

std::unique_ptr<kit::media::VirtualTape> tapeOn(std::unique_ptr<kittest::MemoryImageStore> store) {
    store->gather(256 << 10);
    return std::make_unique<kit::media::VirtualTape>(std::move(store), kit::media::DriveState{}, "memory",
                                                     std::nullopt);
}

TEST(CutArchive, OnAnImageTheRecordsItKeptGetTheirMark) {
    kittest::Bytes before;
    kittest::record(before, 100);
    kittest::mark(before);
    auto owned = std::make_unique<SizeLimit>(before);
    SizeLimit* store = owned.get();
    store->limit = 600000;
    auto tape = tapeOn(std::move(owned));
    kit::tar::RecordWriter records(*tape, 1024);
    TapeResult failure;
    const long written = writeUntilFailure(records, failure);
    EXPECT_NE(failure.detail.find("and what was written after that is lost"), std::string::npos) << failure.detail;
    EXPECT_EQ(records.endArchive().detail, failure.detail);
    EXPECT_EQ(records.markMissing(), "");
    const std::string shape = kittest::imageShape(store->bytes());
    ASSERT_EQ(shape.substr(0, 7), "R100 M ");
    EXPECT_EQ(shape.substr(shape.size() - 8), " R1024 M") << "the records kept, and their mark";
    long kept = static_cast<long>(std::count(shape.begin(), shape.end(), 'R')) - 1;
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, written) << "the gathered records were lost";
    // Ended once: asked again, no second mark.
    EXPECT_TRUE(records.endArchive().ok());
    EXPECT_TRUE(tape->close().ok());
    EXPECT_EQ(kittest::imageShape(store->bytes()), shape);
}

// st: a write that fails with EIO from the given write on.
struct FailingWrites : kittest::StDouble {
    long goodWrites = 0;
    ssize_t write(int fd, const void* data, size_t n) override {
        if (goodWrites-- <= 0) return -EIO;
        return StDouble::write(fd, data, n);
    }
};

TEST(CutArchive, OnADriveAfterAWriteErrorTheMarkGoesAtTheEndOfData) {
    FailingWrites drive;
    drive.addRecords(100);
    drive.addMarks();
    drive.goodWrites = 7;
    std::unique_ptr<kit::media::StDrive> tape;
    ASSERT_TRUE(kit::media::StDrive::open(drive, drive.path, kit::media::TapeAccess::ReadWrite, 0, tape).ok());
    kit::tar::RecordWriter records(*tape, 1024);
    TapeResult failure;
    EXPECT_EQ(writeUntilFailure(records, failure), 7);
    EXPECT_EQ(failure.condition, TapeCondition::IoError) << failure.detail;
    records.endArchive();
    EXPECT_EQ(records.markMissing(), "");
    EXPECT_EQ(drive.shape(), "R100 M R1024 R1024 R1024 R1024 R1024 R1024 R1024 M");
    EXPECT_TRUE(tape->close().ok());
    EXPECT_EQ(drive.shape(), "R100 M R1024 R1024 R1024 R1024 R1024 R1024 R1024 M");
}

TEST(CutArchive, WhereNothingMoreCanBeWrittenTheNextCreateWritesTheMark) {
    auto owned = std::make_unique<kittest::MemoryImageStore>();
    kittest::MemoryImageStore* store = owned.get();
    store->failWritesAfter(300000, ENOSPC);
    auto tape = tapeOn(std::move(owned));
    {
        kit::tar::RecordWriter records(*tape, 1024);
        TapeResult failure;
        writeUntilFailure(records, failure);
        records.endArchive();
        EXPECT_NE(records.markMissing().find("No space left on device"), std::string::npos) << records.markMissing();
    }
    const std::string cut = kittest::imageShape(store->bytes());
    ASSERT_NE(cut, "");
    EXPECT_NE(cut.back(), 'M');
    store->failWritesAfter(0, 0);
    kit::tar::RecordWriter next(*tape, 512);
    ASSERT_TRUE(next.beginAppend().ok());
    EXPECT_EQ(next.fileNumber(), 1);
    std::vector<uint8_t> record(512, 'n');
    ASSERT_TRUE(next.write(record.data(), record.size()).ok());
    ASSERT_TRUE(next.endArchive().ok());
    EXPECT_EQ(kittest::imageShape(store->bytes()), cut + " M R512 M");
}

}  // namespace
