// The record writer and reader on the virtual tape: one tape file per
// archive, records of any size read back as pieces of the stream, empty
// tape files passed over, whole records skipped, and the place of any
// byte of the stream (tape file, record, offset), in variable and fixed
// block mode; and how much of a part's start the headers GNU tar puts
// there take.
#include <gtest/gtest.h>
#include <unistd.h>

#include "kit/opener/tape_open.h"
#include "kit/tar/records/continuation_head.h"
#include "kit/tar/records/record_reader.h"
#include "kit/tar/records/record_writer.h"
#include "tests/tar/counting_tape.h"
#include "tests/tar/tar_fixture.h"

namespace kit::tar {
namespace {

using tartest::recordCounts;
using tartest::writeImage;

std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 97);
    return s;
}

class Records : public ::testing::Test {
protected:
    std::string dir, image;
    kit::media::OpenedTape opened;

    void SetUp() override {
        char name[] = "/tmp/kovranex-records-XXXXXX";
        dir = mkdtemp(name);
        image = dir + "/tape.tap";
    }
    void TearDown() override {
        opened = kit::media::OpenedTape{};
        std::string command = "rm -rf '" + dir + "'";
        if (system(command.c_str()) != 0) {
        }
    }
    // capacity: KOVRANEX_TAPE_CAPACITY's bytes; empty: no end of medium.
    kit::media::TapeMedium& open(const std::string& capacity = "") {
        kit::media::TapeEnvironment env;
        env.tape = image;
        env.home = dir;
        env.capacityText = capacity;
        kit::media::TapeResult r = kit::opener::openTape(env, kit::media::TapeAccess::ReadWrite, opened);
        EXPECT_TRUE(r.ok()) << r.detail;
        return *opened.medium;
    }
    void close() {
        if (opened.medium) opened.medium->close();
        opened = kit::media::OpenedTape{};
    }
    static void expectPlace(const TapePlace& p, long file, long record, long offset) {
        EXPECT_EQ(p.file, file);
        EXPECT_EQ(p.record, record);
        EXPECT_EQ(p.offset, offset);
    }
};

TEST_F(Records, AnArchiveIsOneTapeFileOfEqualRecordsAfterWhatWasThere) {
    writeImage(image, {pattern(300, 'a')}, 100);
    kit::media::TapeMedium& tape = open();
    RecordWriter records(tape, 1024);
    ASSERT_TRUE(records.beginAppend().ok());
    EXPECT_EQ(records.fileNumber(), 1);
    std::string data = pattern(1024, 'x');
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(records.write(reinterpret_cast<const uint8_t*>(data.data()), data.size()).ok());
    expectPlace(records.placeOf(0), 1, 0, 0);
    expectPlace(records.placeOf(2500), 1, 2, 452);
    ASSERT_TRUE(records.endArchive().ok());
    close();
    EXPECT_EQ(recordCounts(image), (std::vector<size_t>{3, 3}));
}

TEST_F(Records, ATapeFileLeftWithoutItsMarkGetsOneBeforeTheArchive) {
    writeImage(image, {pattern(200, 'a')}, 100);
    std::string bytes = tartest::readFile(image);
    bytes.resize(bytes.size() - 4);  // the last mark
    tartest::writeFile(image, bytes);
    kit::media::TapeMedium& tape = open();
    RecordWriter records(tape, 512);
    ASSERT_TRUE(records.beginAppend().ok());
    EXPECT_EQ(records.fileNumber(), 1);
    std::string data = pattern(512, 'y');
    ASSERT_TRUE(records.write(reinterpret_cast<const uint8_t*>(data.data()), data.size()).ok());
    ASSERT_TRUE(records.endArchive().ok());
    close();
    EXPECT_EQ(recordCounts(image), (std::vector<size_t>{2, 1}));
}

TEST_F(Records, InFixedBlockModeARecordIsSeveralBlocksAndPlacesCountBlocks) {
    kit::media::TapeMedium& tape = open();
    ASSERT_TRUE(tape.setBlockSize(1024).ok());
    RecordWriter refused(tape, 1536);
    kit::media::TapeResult r = refused.beginAppend();
    EXPECT_EQ(r.condition, kit::media::TapeCondition::Invalid);
    EXPECT_NE(r.detail.find("1024-byte blocks"), std::string::npos) << r.detail;

    ASSERT_TRUE(tape.setBlockSize(512).ok());
    RecordWriter records(tape, 1024);
    ASSERT_TRUE(records.beginAppend().ok());
    expectPlace(records.placeOf(1536), 0, 3, 0);  // before any write
    std::string data = pattern(1024, 'z');
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(records.write(reinterpret_cast<const uint8_t*>(data.data()), data.size()).ok());
    expectPlace(records.placeOf(1600), 0, 3, 64);
    ASSERT_TRUE(records.endArchive().ok());
    close();
    EXPECT_EQ(recordCounts(image), (std::vector<size_t>{4}));
}

// Volume #2 cannot be had although it was offered: its image is missing.
struct NoSecondVolume : VolumeChanger {
    bool offer(int, std::string&) override { return true; }
    kit::media::TapeResult mount(int n, kit::media::TapeMedium*&) override {
        return kit::media::TapeResult::fail(kit::media::TapeCondition::NoTape,
                                            "volume #" + std::to_string(n) + " is not there");
    }
};

TEST_F(Records, AFailedChangeOfVolumeEndsTheArchiveWithItsLabel) {
    NoSecondVolume volumes;
    kit::media::TapeMedium& tape = open("100000");
    RecordWriter records(tape, 1024, &volumes);
    records.writeAcrossVolumes(true);
    ASSERT_TRUE(records.beginAppend().ok());
    std::string data = pattern(1024, 'v');
    auto write = [&] { return records.write(reinterpret_cast<const uint8_t*>(data.data()), data.size()); };
    // Up to the early warning: that record is written, the change fails.
    long written = 1;
    kit::media::TapeResult failed;
    for (; written < 1000 && (failed = write()).ok(); ++written) {
    }
    EXPECT_NE(failed.detail.find("volume #2 is not there"), std::string::npos) << failed.detail;
    // What libarchive still hands on, and the end of the archive: no more
    // of it goes on this tape after the label that says it goes on.
    kit::media::TapeResult again = write();
    EXPECT_EQ(again.detail, failed.detail);
    records.endArchive();
    close();
    EXPECT_EQ(recordCounts(image), (std::vector<size_t>{static_cast<size_t>(written), 1}));
    ASSERT_EQ(records.written().size(), 1u);
    EXPECT_EQ(records.written()[0].records, written);
}

// The end of an archive asked for again after making it permanent failed,
// as create does to leave the tape readable, adds no empty tape file.
TEST_F(Records, AnArchiveEndedTwiceHasOneMark) {
    struct FlushFailsOnce : tartest::CountingTape {
        using CountingTape::CountingTape;
        bool failed = false;
        kit::media::TapeResult flush() override {
            if (failed) return CountingTape::flush();
            failed = true;
            return kit::media::TapeResult::fail(kit::media::TapeCondition::IoError, "the sync failed");
        }
    };
    FlushFailsOnce tape(open());
    RecordWriter records(tape, 1024);
    ASSERT_TRUE(records.beginAppend().ok());
    std::string data = pattern(1024, 'e');
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(records.write(reinterpret_cast<const uint8_t*>(data.data()), data.size()).ok());
    EXPECT_FALSE(records.endArchive().ok());
    EXPECT_TRUE(records.endArchive().ok());
    close();
    EXPECT_EQ(recordCounts(image), (std::vector<size_t>{2}));
}

TEST_F(Records, ReadingTakesRecordsOfAnySizeAndPassesOverEmptyTapeFiles) {
    // Tape file 0: records of 100, 30000 and 7 bytes; 1: empty; 2: two
    // records, and no mark after them.
    tartest::writeRecords(
        image, {{pattern(100, 'a'), pattern(30000, 'b'), pattern(7, 'c')}, {}, {pattern(50, 'd'), pattern(60, 'e')}},
        false);
    std::string first = pattern(100, 'a') + pattern(30000, 'b') + pattern(7, 'c');
    kit::media::TapeMedium& tape = open();
    RecordReader records(tape, 10240);
    ASSERT_TRUE(records.rewind().ok());
    bool found = false;
    ASSERT_TRUE(records.nextFile(found).ok());
    ASSERT_TRUE(found);
    EXPECT_EQ(records.fileNumber(), 0);
    std::string got;
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t length = 0;
        ASSERT_TRUE(records.read(piece, length).ok());
        if (length == 0) break;
        got.append(reinterpret_cast<const char*>(piece), length);
    }
    EXPECT_EQ(got, first);
    expectPlace(records.placeOf(100 + 30000 + 3), 0, 2, 3);
    ASSERT_TRUE(records.nextFile(found).ok());
    ASSERT_TRUE(found);
    EXPECT_EQ(records.fileNumber(), 2);
    ASSERT_TRUE(records.nextFile(found).ok());
    EXPECT_FALSE(found);
}

TEST_F(Records, SkippingPassesWholeRecordsAndKeepsPlacesRight) {
    std::string file;
    for (int i = 0; i < 10; ++i) file += pattern(1024, static_cast<char>('a' + i));
    writeImage(image, {file, pattern(10, 'q')}, 1024);
    kit::media::TapeMedium& tape = open();
    RecordReader records(tape, 1024);
    ASSERT_TRUE(records.rewind().ok());
    bool found = false;
    ASSERT_TRUE(records.nextFile(found).ok());
    const uint8_t* piece = nullptr;
    size_t length = 0;
    ASSERT_TRUE(records.read(piece, length).ok());
    int64_t skipped = -1;
    ASSERT_TRUE(records.skip(5000, skipped).ok());
    EXPECT_EQ(skipped, 4096);
    ASSERT_TRUE(records.read(piece, length).ok());
    ASSERT_EQ(length, 1024u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece), length), pattern(1024, 'f'));
    expectPlace(records.placeOf(5 * 1024 + 10), 0, 5, 10);
    // The rest of the tape file is passed over whole.
    ASSERT_TRUE(records.nextFile(found).ok());
    ASSERT_TRUE(found);
    EXPECT_EQ(records.fileNumber(), 1);
    ASSERT_TRUE(records.read(piece, length).ok());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece), length), pattern(10, 'q'));
}

TEST_F(Records, ASkipOfManyRecordsIsOneRunAndStopsAtTheMark) {
    // Tape file 0: 300 records of 512 bytes; tape file 1: one record.
    std::string file;
    for (int i = 0; i < 300; ++i) file += pattern(512, static_cast<char>('a' + i % 20));
    writeImage(image, {file, pattern(10, 'q')}, 512);
    struct Case {
        int64_t want, skipped;
        long recordAfter;  // where the next byte of the stream lies
    };
    for (const Case& c : {Case{250 * 512 + 100, 250 * 512, 251}, Case{10000 * 512, 299 * 512, 300}}) {
        SCOPED_TRACE(c.want);
        kit::media::TapeMedium& tape = open();
        RecordReader records(tape, 512);
        ASSERT_TRUE(records.rewind().ok());
        bool found = false;
        ASSERT_TRUE(records.nextFile(found).ok());
        const uint8_t* piece = nullptr;
        size_t length = 0;
        ASSERT_TRUE(records.read(piece, length).ok());
        int64_t skipped = -1;
        ASSERT_TRUE(records.skip(c.want, skipped).ok());
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(records.streamBytes(), 512 + c.skipped);
        expectPlace(records.placeOf(512 + c.skipped - 1), 0, c.recordAfter - 1, 511);
        expectPlace(records.placeOf(512 + c.skipped), 0, c.recordAfter, 0);
        ASSERT_TRUE(records.read(piece, length).ok());
        if (c.recordAfter < 300) {
            ASSERT_EQ(length, 512u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece), length),
                      pattern(512, static_cast<char>('a' + c.recordAfter % 20)));
        } else {
            EXPECT_EQ(length, 0u);  // the stream ended at the mark
        }
        // The next tape file starts a run of its own.
        ASSERT_TRUE(records.nextFile(found).ok());
        ASSERT_TRUE(found);
        ASSERT_TRUE(records.read(piece, length).ok());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece), length), pattern(10, 'q'));
        expectPlace(records.placeOf(5), 1, 0, 5);
        close();
    }
}

// GNU tar takes a global header at the start of a volume, and the header
// after it, as such headers (also a label's global header alone, where a
// volume begins inside a member's headers); nothing else is passed.
TEST(ContinuationHead, TheHeadersAtAPartsStartAreThoseGnuTarPassesOver) {
    const std::vector<uint8_t> head = formatContinuationHead({"dir/" + std::string(150, 'n'), 1024, 5000}, 2);
    ASSERT_EQ(head.size() % 512, 0u);
    const std::vector<uint8_t> global(head.begin(), head.begin() + 1024);  // 'g' and its records
    ASSERT_EQ(global[156], 'g');
    const std::string data(3000, 'd');
    auto followed = [&](const std::vector<uint8_t>& front) {
        std::vector<uint8_t> part = front;
        part.insert(part.end(), data.begin(), data.end());
        return part;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> part;
        size_t length;
    } cases[] = {
        {"AMembersHead", followed(head), head.size()},
        {"AGlobalHeaderBeforeDataOfAHeader", followed(global), global.size()},
        {"NoHeaderAtAll", followed({}), 0},
        {"AHeadCutShort", std::vector<uint8_t>(head.begin(), head.begin() + 700), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(continuationHeadLength(c.part.data(), c.part.size()), c.length) << c.name;
    EXPECT_GT(head.size(), 2048u) << "the long name went into an extended header of its own";
}

}  // namespace
}  // namespace kit::tar
