// The st drive over a double that answers as the st driver does: how it
// opens the device, what it refuses, counts beyond the drive's 24 bits, the
// size of its reads, what each of st's answers is taken for and where the
// tape is then known to stand, and TAPE.EXE's words on it.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <sstream>

#include "kit/media/st_drive.h"
#include "kit/tape/tape_commands.h"
#include "tests/kit/kit_fixture.h"
#include "tests/kit/st_double.h"

using kit::media::TapeAccess;
using kit::media::TapeCondition;
using kittest::StDouble;

namespace {

std::unique_ptr<kit::media::StDrive> openDrive(StDouble& drive, TapeAccess access = TapeAccess::ReadWrite) {
    std::unique_ptr<kit::media::StDrive> out;
    kit::media::TapeResult r = kit::media::StDrive::open(drive, drive.path, access, 0, out);
    EXPECT_TRUE(r.ok()) << r.detail;
    return out;
}

// Three tape files: three records of 10 bytes, two of 20, one of 30.
void smallTape(StDouble& drive) {
    drive.addRecords(10, 3);
    drive.addMarks();
    drive.addRecords(20, 2);
    drive.addMarks();
    drive.addRecords(30, 1);
}

bool called(const StDouble& drive, const std::string& call) {
    return std::find(drive.calls.begin(), drive.calls.end(), call) != drive.calls.end();
}

struct OpenMode {
    const char* name;
    TapeAccess access;
    const char* open;  // how the device is opened
};

void PrintTo(const OpenMode& c, std::ostream* os) { *os << c.name; }

const OpenMode kOpenModes[] = {
    // Words that need no tape do not wait for one, as mt does.
    {"Control", TapeAccess::Control, "open rw nonblock"},
    {"Read", TapeAccess::Read, "open ro"},
    {"ReadWrite", TapeAccess::ReadWrite, "open rw"},
};

class StOpenModes : public ::testing::TestWithParam<OpenMode> {};

TEST_P(StOpenModes, OpenTheDeviceAsTheWordNeeds) {
    StDouble drive;
    auto tape = openDrive(drive, GetParam().access);
    ASSERT_TRUE(tape);
    EXPECT_EQ(drive.calls.front(), GetParam().open);
    EXPECT_TRUE(tape->close().ok());
    EXPECT_FALSE(drive.isOpen());
}

INSTANTIATE_TEST_SUITE_P(StDrive, StOpenModes, ::testing::ValuesIn(kOpenModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StDrive, TheRewindingDeviceIsRefusedBeforeItIsOpened) {
    StDouble drive;
    drive.path = "/dev/st0";
    drive.minor = 0;
    std::unique_ptr<kit::media::StDrive> tape;
    kit::media::TapeResult r = kit::media::StDrive::open(drive, drive.path, TapeAccess::Read, 0, tape);
    EXPECT_EQ(r.condition, TapeCondition::Invalid);
    EXPECT_NE(r.detail.find("use the non-rewinding device /dev/nst0"), std::string::npos) << r.detail;
    EXPECT_TRUE(drive.calls.empty());  // opening and closing it would have rewound the tape
}

struct Refusal {
    const char* name;
    bool tab;           // the tape is write-protected
    bool nodeWritable;  // the device node may be opened for writing
    TapeAccess access;
    TapeCondition condition;
    const char* says;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

const Refusal kRefusals[] = {
    {"ProtectedTape", true, true, TapeAccess::ReadWrite, TapeCondition::WriteProtected, "the tape is write-protected"},
    // EACCES or EROFS at open says nothing about the tape.
    {"NoPermissionOnTheNode", false, false, TapeAccess::ReadWrite, TapeCondition::Invalid,
     "no permission to write on /dev/nst0"},
    {"OpenedForReading", false, true, TapeAccess::Read, TapeCondition::Invalid, "opened for reading only"},
    // Opened without waiting, st refuses no open: it says EACCES at each write.
    {"ProtectedTapeOpenedForControl", true, true, TapeAccess::Control, TapeCondition::WriteProtected,
     "the tape is write-protected"},
};

class StRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(StRefusals, WritesAreRefusedForTheRightReason) {
    const Refusal& c = GetParam();
    StDouble drive;
    smallTape(drive);
    drive.writeProtected = c.tab;
    drive.nodeWritable = c.nodeWritable;
    auto tape = openDrive(drive, c.access);
    ASSERT_TRUE(tape);
    uint8_t record[512] = {};
    for (kit::media::TapeResult r : {tape->writeRecord(record, sizeof record), tape->writeMark(), tape->erase()}) {
        EXPECT_EQ(r.condition, c.condition);
        EXPECT_NE(r.detail.find(c.says), std::string::npos) << r.detail;
    }
    // Reading goes on.
    std::vector<uint8_t> data;
    EXPECT_TRUE(kittest::readInto(*tape, data, 100).ok());
    EXPECT_TRUE(tape->close().ok());
    EXPECT_EQ(drive.shape(), "R10 R10 R10 M R20 R20 M R30");
}

INSTANTIATE_TEST_SUITE_P(StDrive, StRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StDrive, DataWordsWithoutATapeSayNoTape) {
    StDouble drive;
    drive.loaded = false;
    std::unique_ptr<kit::media::StDrive> tape;
    kit::media::TapeResult r = kit::media::StDrive::open(drive, drive.path, TapeAccess::Read, 0, tape);
    EXPECT_EQ(r.condition, TapeCondition::NoTape);
    EXPECT_NE(r.detail.find("no tape in /dev/nst0"), std::string::npos) << r.detail;
    auto control = openDrive(drive, TapeAccess::Control);
    kit::media::TapeStatus s;
    ASSERT_TRUE(control->status(s).ok());
    EXPECT_FALSE(s.loaded);
}

TEST(StDrive, AnotherOpenerMakesItBusy) {
    StDouble drive;
    auto first = openDrive(drive);
    std::unique_ptr<kit::media::StDrive> second;
    kit::media::TapeResult r = kit::media::StDrive::open(drive, drive.path, TapeAccess::ReadWrite, 100, second);
    EXPECT_EQ(r.condition, TapeCondition::Busy);
    EXPECT_NE(r.detail.find("drive busy"), std::string::npos);
}

TEST(StDrive, ACharacterDeviceThatIsNoDriveSaysSo) {
    struct NoDrive : StDouble {
        int op(int, short, int) override { return ENOTTY; }
        int getStatus(int, struct mtget&) override { return ENOTTY; }
    } drive;
    auto tape = openDrive(drive);
    kit::media::TapeResult r = tape->spaceFiles(1);
    EXPECT_EQ(r.condition, TapeCondition::Invalid);
    EXPECT_EQ(r.detail, "/dev/nst0 is not a tape drive");
}

TEST(StDrive, AFailedCloseIsReported) {
    struct FullAtClose : StDouble {
        int close(int fd) override {
            StDouble::close(fd);
            return ENOSPC;  // the buffered records did not fit
        }
    } drive;
    auto tape = openDrive(drive);
    kit::media::TapeResult r = tape->close();
    EXPECT_EQ(r.condition, TapeCondition::IoError);
    EXPECT_NE(r.detail.find("closing /dev/nst0 failed"), std::string::npos) << r.detail;
    EXPECT_TRUE(tape->close().ok());  // closed once only
    EXPECT_EQ(std::count(drive.calls.begin(), drive.calls.end(), "close"), 1);
}

// SPACE carries 24 bits, signed: 8388608 would go as -8388608.
TEST(StDrive, CountsBeyondTheDrivesRangeGoInPiecesAndNeverWrap) {
    StDouble drive;
    smallTape(drive);
    auto tape = openDrive(drive);
    kit::media::TapeResult r = tape->spaceRecords(8388608);
    EXPECT_EQ(r.condition, TapeCondition::TapeMark);
    EXPECT_LE(drive.largestCount, kit::media::StDrive::kMaxSpaceCount);
    kit::media::TapePosition p;
    ASSERT_TRUE(tape->tell(p).ok());
    EXPECT_EQ(p.file, 1);  // forward, as asked

    tape.reset();
    StDouble big;
    big.addRecords(1, 0x800005);
    big.addMarks(0x800001);
    tape = openDrive(big);
    EXPECT_TRUE(tape->spaceRecords(0x800002).ok());
    EXPECT_TRUE(called(big, "MTFSR 8388607"));
    EXPECT_TRUE(called(big, "MTFSR 3"));
    EXPECT_TRUE(tape->spaceRecords(-0x800001).ok());
    ASSERT_TRUE(tape->tell(p).ok());
    EXPECT_EQ(p, (kit::media::TapePosition{0, 1, p.locator}));
    EXPECT_TRUE(tape->spaceFiles(0x800001).ok());
    ASSERT_TRUE(tape->tell(p).ok());
    EXPECT_EQ(p.file, 0x800001);
    EXPECT_TRUE(tape->spaceFiles(-0x800001).ok());
    EXPECT_LE(big.largestCount, kit::media::StDrive::kMaxSpaceCount);
    tape.reset();
}

TEST(StDrive, AReadAsksForWhatTheCallerHoldsNotMore) {
    StDouble drive;
    drive.addRecords(10240, 2);
    auto tape = openDrive(drive);
    std::vector<uint8_t> data;
    EXPECT_TRUE(kittest::readInto(*tape, data, 10240).ok());
    EXPECT_TRUE(called(drive, "read 10240"));
    // Beyond the drive's block limit the drive refuses: said as such.
    kit::media::TapeResult r = kittest::readInto(*tape, data, 8 << 20);
    EXPECT_EQ(r.condition, TapeCondition::Invalid);
    EXPECT_NE(r.detail.find("cannot transfer a read of that size"), std::string::npos) << r.detail;
    EXPECT_TRUE(kittest::readInto(*tape, data, 10240).ok());
}

TEST(StDrive, WhatAStoppedMoveCrossedComesFromTheDrivesNumbers) {
    struct {
        long files, records;  // moved before
        bool spaceFiles;
        long count;
        TapeCondition condition;
        long done;
    } cases[] = {
        {0, 0, true, 5, TapeCondition::EndOfData, 2},
        {1, 2, false, -5, TapeCondition::TapeMark, 2},
        {0, 1, false, -5, TapeCondition::BeginOfTape, 1},
        {2, 0, true, -5, TapeCondition::BeginOfTape, 2},
        // Forward into the next tape file, st keeps no count of the records.
        {0, 1, false, 5, TapeCondition::TapeMark, -1},
    };
    for (const auto& c : cases) {
        StDouble drive;
        smallTape(drive);
        auto tape = openDrive(drive);
        ASSERT_TRUE(tape->spaceFiles(c.files).ok());
        ASSERT_TRUE(tape->spaceRecords(c.records).ok());
        kit::media::TapeResult r = c.spaceFiles ? tape->spaceFiles(c.count) : tape->spaceRecords(c.count);
        EXPECT_EQ(r.condition, c.condition) << c.count << ": " << r.detail;
        EXPECT_EQ(r.done, c.done) << c.count;
    }
}

// A medium error that stops a move: st still says a file number (what it
// computes from the drive's residual), but the drive stands at the bad
// spot, which no number names, so nothing is written there until the tape
// is rewound, located or at its end.
TEST(StDrive, AMoveStoppedByAMediumErrorLeavesThePositionNotKnown) {
    using Move = kit::media::TapeResult (*)(kit::media::StDrive&);
    const Move moves[] = {
        [](kit::media::StDrive& t) { return t.spaceFiles(2); },
        [](kit::media::StDrive& t) { return t.spaceRecords(3); },
        [](kit::media::StDrive& t) { return t.toEndOfData(); },
    };
    using Recover = kit::media::TapeResult (*)(kit::media::StDrive&, const kit::media::TapePosition& start);
    const Recover recover[] = {
        [](kit::media::StDrive& t, const kit::media::TapePosition&) { return t.rewind(); },
        [](kit::media::StDrive& t, const kit::media::TapePosition& start) { return t.locate(start); },
        [](kit::media::StDrive& t, const kit::media::TapePosition&) { return t.toEndOfData(); },
    };
    for (size_t m = 0; m < std::size(moves); ++m) {
        StDouble drive;
        smallTape(drive);
        drive.unreadable = 5;  // the second record of tape file 1
        auto tape = openDrive(drive);
        ASSERT_TRUE(tape->spaceFiles(1).ok());
        kit::media::TapePosition start;
        ASSERT_TRUE(tape->tell(start).ok());
        kit::media::TapeResult r = moves[m](*tape);
        EXPECT_EQ(r.condition, TapeCondition::IoError) << m << ": " << r.detail;
        kit::media::TapePosition p;
        ASSERT_TRUE(tape->tell(p).ok());
        EXPECT_EQ(p, (kit::media::TapePosition{-1, -1, -1})) << m;
        const std::string before = drive.shape();
        const uint8_t record[10] = {};
        for (kit::media::TapeResult w : {tape->writeRecord(record, 10), tape->writeMark(), tape->erase()}) {
            EXPECT_EQ(w.condition, TapeCondition::IoError) << m;
            EXPECT_NE(w.detail.find("the position is not known: rewind first"), std::string::npos) << w.detail;
        }
        EXPECT_EQ(drive.shape(), before) << m;
        // A place found again ends it.
        drive.unreadable = UINT64_MAX;
        kit::media::TapeResult found = recover[m](*tape, start);
        ASSERT_TRUE(found.ok()) << m << ": " << found.detail;
        ASSERT_TRUE(tape->tell(p).ok());
        EXPECT_GE(p.locator, 0) << m;  // st may still number no file at the end of data
        EXPECT_TRUE(tape->writeMark().ok()) << m;
    }
}

kit::media::TapeResult writeSome(kit::media::StDrive& tape, int n) {
    const uint8_t record[100] = {};
    kit::media::TapeResult r;
    for (int i = 0; i < n; ++i) r = tape.writeRecord(record, sizeof record);
    return r;
}

kit::media::TapeResult readOne(kit::media::StDrive& tape, size_t capacity = 100) {
    std::vector<uint8_t> data;
    return kittest::readInto(tape, data, capacity);
}

// Records of 100 bytes take 108 of the tape: the early warning after the
// third, the end after the eighth and its mark.
void nearlyFull(StDouble& drive) {
    drive.earlyWarningAt = 3 * 108;
    drive.endAt = 8 * 108 + 4;
}

void blankNearlyFull(StDouble& drive) {
    drive = StDouble();
    nearlyFull(drive);
}

const char* const kSmallTape = "R10 R10 R10 M R20 R20 M R30";

// One row for each of st's answers the drive relies on: the tape, what is
// done, what the last step meets, where tell() then says the tape stands,
// whether a tape mark is written there (the position known), and the tape
// after it.
struct StCase {
    const char* name;
    void (*setup)(StDouble&);  // after smallTape()
    kit::media::TapeResult (*act)(kit::media::StDrive&, StDouble&);
    TapeCondition condition;
    long file, block;  // -1: not known
    bool known;
    const char* tape;
};

const StCase kStCases[] = {
    // st_write: past the early warning st refuses every other write with
    // ENOSPC, writing nothing; each is written on the retry, to the end.
    {"EveryWritePastTheWarningIsWritten", blankNearlyFull,
     [](kit::media::StDrive& t, StDouble&) { return writeSome(t, 8); }, TapeCondition::EarlyWarning, 0, 8, true,
     "R100 R100 R100 R100 R100 R100 R100 R100 M"},
    {"TheEndOfTheTapeIsNoSpaceOnTheRetry", blankNearlyFull,
     [](kit::media::StDrive& t, StDouble&) { return writeSome(t, 9); }, TapeCondition::EndOfMedium, 0, 8, true,
     "R100 R100 R100 R100 R100 R100 R100 R100 M"},
    {"WritesAfterAMarkPastTheWarningSaySo", blankNearlyFull,
     [](kit::media::StDrive& t, StDouble&) {
         writeSome(t, 4);
         t.writeMark();
         return writeSome(t, 1);
     },
     TapeCondition::EarlyWarning, 1, 1, true, "R100 R100 R100 R100 M R100 M"},

    // st_int_ioctl, MTEOM: reached by spacing over tape files; through a
    // bad spot MTEOM would succeed with a wrong file number.
    {"TheEndOfDataBySpacingOverFiles", [](StDouble&) {},
     [](kit::media::StDrive& t, StDouble&) { return t.toEndOfData(); }, TapeCondition::None, 2, -1, true,
     "R10 R10 R10 M R20 R20 M R30 M"},
    {"ABadSpotOnTheWayIsNoEndOfData", [](StDouble& d) { d.unreadable = 5; },
     [](kit::media::StDrive& t, StDouble&) { return t.toEndOfData(); }, TapeCondition::IoError, -1, -1, false,
     kSmallTape},
    {"WithoutAResidualTheEndOfDataHasNoFileNumber", [](StDouble& d) { d.residualValid = false; },
     [](kit::media::StDrive& t, StDouble&) { return t.toEndOfData(); }, TapeCondition::None, -1, -1, true,
     "R10 R10 R10 M R20 R20 M R30 M"},

    // st_int_ioctl, a failed MTFSF, MTFSR, MTBSF or MTBSR: st keeps a file
    // number, but the tape stands at the bad spot.
    {"FilesForwardStoppedByABadSpot", [](StDouble& d) { d.unreadable = 5; },
     [](kit::media::StDrive& t, StDouble&) {
         t.spaceFiles(1);
         return t.spaceFiles(2);
     },
     TapeCondition::IoError, -1, -1, false, kSmallTape},
    {"RecordsForwardStoppedByABadSpot", [](StDouble& d) { d.unreadable = 5; },
     [](kit::media::StDrive& t, StDouble&) {
         t.spaceFiles(1);
         return t.spaceRecords(3);
     },
     TapeCondition::IoError, -1, -1, false, kSmallTape},
    {"FilesForwardStoppedWithoutAResidual",
     [](StDouble& d) {
         d.unreadable = 5;
         d.residualValid = false;
     },
     [](kit::media::StDrive& t, StDouble&) { return t.spaceFiles(2); }, TapeCondition::IoError, -1, -1, false,
     kSmallTape},
    {"RecordsBackStoppedByABadSpot", [](StDouble&) {},
     [](kit::media::StDrive& t, StDouble& d) {
         t.spaceFiles(1);
         t.spaceRecords(2);
         d.unreadable = 4;
         return t.spaceRecords(-2);
     },
     TapeCondition::IoError, -1, -1, false, kSmallTape},
    // Found again at the end of data, the file numbered as st counts it.
    {"TheEndOfDataAfterAMediumError", [](StDouble&) {},
     [](kit::media::StDrive& t, StDouble& d) {
         t.spaceFiles(2);
         d.unreadable = 4;
         t.spaceFiles(-2);
         return t.toEndOfData();
     },
     TapeCondition::None, 2, -1, true, "R10 R10 R10 M R20 R20 M R30 M"},
    // st says 0/0 there; the drive's block address says otherwise.
    {"FilesBackStoppedInTheFirstFile", [](StDouble&) {},
     [](kit::media::StDrive& t, StDouble& d) {
         t.spaceFiles(2);
         d.unreadable = 1;
         return t.spaceFiles(-5);
     },
     TapeCondition::IoError, -1, -1, false, kSmallTape},
    // st's counters say -3/0 there, the block address 0.
    {"FilesBackToTheBeginningWithoutAResidual", [](StDouble& d) { d.residualValid = false; },
     [](kit::media::StDrive& t, StDouble&) {
         t.spaceFiles(2);
         return t.spaceFiles(-5);
     },
     TapeCondition::BeginOfTape, 0, 0, true, "M"},
    {"RecordsBackToTheBeginningWithoutAResidual", [](StDouble& d) { d.residualValid = false; },
     [](kit::media::StDrive& t, StDouble&) {
         t.spaceRecords(2);
         return t.spaceRecords(-5);
     },
     TapeCondition::BeginOfTape, 0, 0, true, "M"},
    {"BackToTheBeginningWithoutBlockAddresses", [](StDouble& d) { d.blockAddresses = false; },
     [](kit::media::StDrive& t, StDouble&) {
         t.spaceFiles(2);
         return t.spaceFiles(-5);
     },
     TapeCondition::BeginOfTape, 0, 0, true, "M"},

    // read_tape: BLANK CHECK is the end of data only after a tape mark;
    // else EIO, told from a bad record by spacing over one.
    {"ReadPastRecordsWithoutAMark",
     [](StDouble& d) {
         d = StDouble();
         d.addRecords(10, 2);
     },
     [](kit::media::StDrive& t, StDouble&) {
         readOne(t);
         readOne(t);
         return readOne(t);
     },
     TapeCondition::EndOfData, 0, -1, true, "R10 R10 M"},
    {"ReadAfterGoingToTheEnd", [](StDouble&) {},
     [](kit::media::StDrive& t, StDouble&) {
         t.toEndOfData();
         return readOne(t);
     },
     TapeCondition::EndOfData, 2, -1, true, "R10 R10 R10 M R20 R20 M R30 M"},
    {"ReadAfterAMark", [](StDouble&) {},
     [](kit::media::StDrive& t, StDouble&) {
         t.spaceFiles(2);
         t.spaceRecords(1);
         t.writeMark();
         return readOne(t);
     },
     TapeCondition::EndOfData, 3, -1, true, "R10 R10 R10 M R20 R20 M R30 M M"},
    {"ABadRecordIsAnErrorWithTheTapeBeforeIt", [](StDouble& d) { d.badRecord = 4; },
     [](kit::media::StDrive& t, StDouble&) {
         t.spaceFiles(1);
         readOne(t);
         return readOne(t);
     },
     TapeCondition::IoError, 1, -1, true, "R10 R10 R10 M M"},
    {"ABadLastRecordIsNoEndOfData", [](StDouble& d) { d.badRecord = 7; },
     [](kit::media::StDrive& t, StDouble&) {
         t.spaceFiles(2);
         return readOne(t);
     },
     TapeCondition::IoError, 2, -1, true, "R10 R10 R10 M R20 R20 M M"},
    {"AReadAtABadSpot", [](StDouble& d) { d.unreadable = 5; },
     [](kit::media::StDrive& t, StDouble&) {
         t.spaceFiles(1);
         readOne(t);
         return readOne(t);
     },
     TapeCondition::IoError, -1, -1, false, kSmallTape},
    // st backs over a block of another length (MTBSR 1) and says EIO.
    {"AFixedBlockOfAnotherLength", [](StDouble&) {},
     [](kit::media::StDrive& t, StDouble&) {
         t.setBlockSize(512);
         readOne(t, 512);
         return readOne(t, 512);
     },
     TapeCondition::IoError, 0, 0, true, "M"},

    // st_int_ioctl, MTWEOF 0: st's block number goes back to 0.
    {"AFlushKeepsTheBlockNumber", [](StDouble& d) { d = StDouble(); },
     [](kit::media::StDrive& t, StDouble&) {
         writeSome(t, 3);
         return t.flush();
     },
     TapeCondition::None, 0, 3, true, "R100 R100 R100 M"},
    // do_load_unload: st counts from the beginning only for a new tape.
    {"LoadingTheTapeInTheDriveCountsFromTheBeginning", [](StDouble&) {},
     [](kit::media::StDrive& t, StDouble&) {
         t.spaceFiles(2);
         return t.load();
     },
     TapeCondition::None, 0, 0, true, "M"},
};

class StAnswers : public ::testing::TestWithParam<StCase> {};

TEST_P(StAnswers, LeaveThePositionKnownOnlyWhereItIs) {
    const StCase& c = GetParam();
    StDouble drive;
    smallTape(drive);
    c.setup(drive);
    auto tape = openDrive(drive);
    ASSERT_TRUE(tape);
    kit::media::TapeResult r = c.act(*tape, drive);
    EXPECT_EQ(r.condition, c.condition) << r.detail;
    kit::media::TapePosition p;
    ASSERT_TRUE(tape->tell(p).ok());
    EXPECT_EQ(p.file, c.file);
    EXPECT_EQ(p.block, c.block);
    kit::media::TapeResult mark = tape->writeMark();
    EXPECT_EQ(mark.ok(), c.known) << mark.detail;
    if (!c.known) {
        EXPECT_NE(mark.detail.find("the position is not known: rewind first"), std::string::npos) << mark.detail;
    }
    EXPECT_TRUE(tape->close().ok());
    EXPECT_EQ(drive.shape(), c.tape);
}

INSTANTIATE_TEST_SUITE_P(StDrive, StAnswers, ::testing::ValuesIn(kStCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each write past the early warning is two write() calls, the first
// refused; a write into a full tape is two refused.
TEST(StDrive, WritesPastTheEarlyWarningAreRetriedOnce) {
    StDouble drive;
    nearlyFull(drive);
    auto tape = openDrive(drive);
    std::vector<TapeCondition> seen;
    for (int i = 0; i < 9; ++i) seen.push_back(writeSome(*tape, 1).condition);
    using C = TapeCondition;
    EXPECT_EQ(seen, (std::vector<C>{C::None, C::None, C::None, C::EarlyWarning, C::EarlyWarning, C::EarlyWarning,
                                    C::EarlyWarning, C::EarlyWarning, C::EndOfMedium}));
    EXPECT_EQ(std::count(drive.calls.begin(), drive.calls.end(), "write 100"), 3 + 2 * 6);
    kit::media::TapeStatus s;
    ASSERT_TRUE(tape->status(s).ok());
    EXPECT_TRUE(s.atEndOfMedium);
}

TEST(StDrive, StatusAsksTheDriveOnce) {
    StDouble drive;
    smallTape(drive);
    auto tape = openDrive(drive);
    drive.calls.clear();
    kit::media::TapeStatus s;
    ASSERT_TRUE(tape->status(s).ok());
    EXPECT_EQ(drive.calls, std::vector<std::string>{"MTIOCGET"});
    EXPECT_TRUE(s.loaded);
    EXPECT_TRUE(s.atBeginning);
    EXPECT_FALSE(s.filesRecorded);  // a drive cannot tell without moving
}

// TAPE.EXE's words on a drive: each word a run of its own, as the program.
struct DriveWords {
    const char* name;
    std::vector<const char*> steps;
    int rc;            // of the last step
    const char* said;  // in its output
    const char* tape;  // the tape afterwards
};

void PrintTo(const DriveWords& c, std::ostream* os) { *os << c.name; }

const std::vector<DriveWords> kDriveWords = {
    {"FileForward",
     {"FILE 2"},
     0,
     "Moved forward 2 tape files: now at tape file 2, block 0.",
     "R10 R10 R10 M R20 R20 M R30"},
    {"FileBackNearTheBeginningRewinds",
     {"FILE 2", "BLOCK 1", "FILE -1"},
     0,
     "Moved back 1 tape file: now at tape file 1, block 0.",
     "R10 R10 R10 M R20 R20 M R30"},
    {"FileZero",
     {"FILE 1", "BLOCK 1", "FILE 0"},
     0,
     "At the beginning of this tape file: tape file 1, block 0.",
     "R10 R10 R10 M R20 R20 M R30"},
    {"FilePastTheEnd",
     {"FILE 5"},
     1,
     "TAPE.EXE: end of data after 2 of 5 tape files; now at tape file 2, block unknown",
     "R10 R10 R10 M R20 R20 M R30"},
    {"BlockBackAcrossAMark",
     {"FILE 1", "BLOCK -1"},
     1,
     "TAPE.EXE: tape mark crossed after 0 of 1 block; now at tape file 0, block unknown",
     "R10 R10 R10 M R20 R20 M R30"},
    {"BlockForwardAcrossAMark",
     {"BLOCK 1", "BLOCK 5"},
     1,
     "TAPE.EXE: tape mark crossed; now at tape file 1, block 0\n",
     "R10 R10 R10 M R20 R20 M R30"},
    {"BlockBeyondTheDrivesCount",
     {"BLOCK 8388608"},
     1,
     "TAPE.EXE: tape mark crossed; now at tape file 1, block 0\n",
     "R10 R10 R10 M R20 R20 M R30"},
    {"MarkInTheMiddle",
     {"FILE 1", "BLOCK 1", "MARK"},
     0,
     "Tape mark written: now at tape file 2, block 0.",
     "R10 R10 R10 M R20 M"},
    {"Erase", {"FILE 1", "ERASE"}, 0, "Tape erased", ""},
    {"Inquiry",
     {"FILE 1", "INQ"},
     0,
     "Tape drive /dev/nst0\nLoaded, at tape file 1, block 0, variable block size.\nNot write-protected.\n",
     "R10 R10 R10 M R20 R20 M R30"},
    {"UnloadThenInquire",
     {"UNLOAD", "INQ"},
     0,
     "Tape drive /dev/nst0\nNo tape loaded, variable block size.\n",
     "R10 R10 R10 M R20 R20 M R30"},
    {"UnloadThenMove",
     {"UNLOAD", "FILE 1"},
     1,
     "TAPE.EXE: no tape in /dev/nst0 (LOAD loads it)",
     "R10 R10 R10 M R20 R20 M R30"},
    {"LoadAfterUnload", {"UNLOAD", "LOAD", "TELL"}, 0, "At tape file 0, block 0", "R10 R10 R10 M R20 R20 M R30"},
    {"BlockSize", {"BLOCKSIZE 1024", "INQ"}, 0, "block size 1024 bytes", "R10 R10 R10 M R20 R20 M R30"},
};

class StDriveWords : public ::testing::TestWithParam<DriveWords> {};

TEST_P(StDriveWords, DoAsOnAnyTape) {
    const DriveWords& c = GetParam();
    StDouble drive;
    smallTape(drive);
    int rc = -1;
    std::string said;
    for (const char* step : c.steps) {
        kit::tape::TapeCommand command;
        std::string why;
        ASSERT_TRUE(kit::tape::parseTapeCommand(kittest::split(step), command, why)) << why;
        std::unique_ptr<kit::media::StDrive> tape;
        kit::media::TapeResult opened = kit::media::StDrive::open(drive, drive.path, command.word->access, 0, tape);
        std::ostringstream out, err;
        if (opened.ok()) {
            rc = kit::tape::runTapeCommand(*tape, command, out, err);
            EXPECT_TRUE(tape->close().ok());
        } else {
            err << "TAPE.EXE: " << opened.detail << "\n";
            rc = 1;
        }
        said = out.str() + err.str();
    }
    EXPECT_EQ(rc, c.rc) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(drive.shape(), c.tape);
}

INSTANTIATE_TEST_SUITE_P(Words, StDriveWords, ::testing::ValuesIn(kDriveWords),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
