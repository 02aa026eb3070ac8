// The st drive over a double that answers as the st driver does: how it
// opens the device, what it refuses, counts beyond the drive's 24 bits, the
// size of its reads, what a failure is taken for, and TAPE.EXE's words on
// it.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <sstream>

#include "kit/media/st_drive.h"
#include "kit/tape/tape_commands.h"
#include "kit_fixture.h"
#include "st_double.h"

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

const Refusal kRefusals[] = {
    {"ProtectedTape", true, true, TapeAccess::ReadWrite, TapeCondition::WriteProtected, "the tape is write-protected"},
    // EACCES or EROFS at open says nothing about the tape.
    {"NoPermissionOnTheNode", false, false, TapeAccess::ReadWrite, TapeCondition::Invalid,
     "no permission to write on /dev/nst0"},
    {"OpenedForReading", false, true, TapeAccess::Read, TapeCondition::Invalid, "opened for reading only"},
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

// st's GMT_EOF says block 0 of a later file: where the read began, not
// what went wrong.
TEST(StDrive, AReadErrorAtTheStartOfATapeFileIsAnError) {
    StDouble drive;
    smallTape(drive);
    drive.unreadable = 7;  // the first record of tape file 2
    auto tape = openDrive(drive);
    ASSERT_TRUE(tape->spaceFiles(2).ok());
    std::vector<uint8_t> data;
    kit::media::TapeResult r = kittest::readInto(*tape, data, 100);
    EXPECT_EQ(r.condition, TapeCondition::IoError);
    EXPECT_EQ(r.detail, "read failed: Input/output error");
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

// A medium error that stops a move leaves st without file and block
// numbers: the drive stands somewhere nobody can name, so nothing is
// written there until the tape is rewound, located or at its end.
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

// A read error that st can place (the block is lost, the file is not) is
// no lost position: the archiver's trailer still goes on.
TEST(StDrive, AReadErrorInAKnownTapeFileKeepsThePosition) {
    StDouble drive;
    smallTape(drive);
    drive.unreadable = 5;
    auto tape = openDrive(drive);
    ASSERT_TRUE(tape->spaceFiles(1).ok());
    std::vector<uint8_t> data;
    ASSERT_TRUE(kittest::readInto(*tape, data, 100).ok());
    EXPECT_EQ(kittest::readInto(*tape, data, 100).condition, TapeCondition::IoError);
    kit::media::TapePosition p;
    ASSERT_TRUE(tape->tell(p).ok());
    EXPECT_EQ(p.file, 1);
    EXPECT_TRUE(tape->writeMark().ok());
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
