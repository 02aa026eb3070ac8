// The st drive through its system-call seam: which mtio operations each
// TAPE.EXE word issues, and how the drive's answers become conditions.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fcntl.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include "kit_fixture.h"
#include "st_drive.h"
#include "tape_commands.h"

namespace {

const std::map<short, const char*> kOpNames = {
    {MTLOAD, "MTLOAD"}, {MTOFFL, "MTOFFL"}, {MTUNLOAD, "MTUNLOAD"}, {MTRETEN, "MTRETEN"}, {MTREW, "MTREW"},
    {MTERASE, "MTERASE"}, {MTFSF, "MTFSF"},   {MTBSF, "MTBSF"},       {MTFSR, "MTFSR"},     {MTBSR, "MTBSR"},
    {MTEOM, "MTEOM"},   {MTWEOF, "MTWEOF"}, {MTSETBLK, "MTSETBLK"},
};

// A drive that records every call and answers from a settable status.
class FakeMtio : public kit::MtioSystem {
public:
    std::vector<std::string> ops;    // MTIOCTOP requests, "MTFSF 2"
    std::vector<std::string> calls;  // everything, in order
    long gstat = GMT_ONLINE(~0L) | GMT_BOT(~0L);
    int fileno = 0, blkno = 0, absolute = 0;
    long dsreg = 0;
    int openError = 0, lockError = 0, closeError = 0;
    std::map<short, int> failWith;          // an op that fails, with errno
    std::map<short, long> statusAfterFail;  // the gstat it leaves
    ssize_t readResult = 0;
    size_t lastReadSize = 0;
    std::optional<ssize_t> writeResult;  // empty: the whole record

    int open(const std::string& path, int flags) override {
        calls.push_back("open " + path + ((flags & O_ACCMODE) == O_RDWR ? " rw" : " ro") +
                        ((flags & O_NONBLOCK) ? " nonblock" : ""));
        return openError ? -openError : 7;
    }
    int close(int) override {
        calls.push_back("close");
        return closeError;
    }
    int flock(int, int op) override {
        calls.push_back(op == (LOCK_EX | LOCK_NB) ? "flock exclusive" : "flock other");
        return lockError;
    }
    int op(int, short operation, int count) override {
        std::string text = std::string(kOpNames.at(operation)) + " " + std::to_string(count);
        ops.push_back(text);
        calls.push_back(text);
        if (failWith.count(operation)) {
            gstat = statusAfterFail[operation];
            return failWith[operation];
        }
        if (operation == MTFSF) fileno += count;
        if (operation == MTBSF) fileno -= count;
        if (operation == MTREW || operation == MTOFFL) fileno = blkno = absolute = 0;
        return 0;
    }
    int getStatus(int, struct mtget& out) override {
        calls.push_back("MTIOCGET");
        out = {};
        out.mt_gstat = gstat;
        out.mt_fileno = fileno;
        out.mt_blkno = blkno;
        out.mt_dsreg = dsreg;
        return 0;
    }
    int getPosition(int, struct mtpos& out) override {
        calls.push_back("MTIOCPOS");
        out.mt_blkno = absolute;
        return 0;
    }
    ssize_t read(int, void*, size_t n) override {
        lastReadSize = n;
        return readResult;
    }
    ssize_t write(int, const void*, size_t n) override { return writeResult ? *writeResult : static_cast<ssize_t>(n); }
};

std::unique_ptr<kit::StDrive> openDrive(FakeMtio& fake) {
    std::unique_ptr<kit::StDrive> drive;
    EXPECT_TRUE(kit::StDrive::open(fake, "/dev/nst0", 0, drive).ok());
    return drive;
}

struct WordRun {
    int rc;
    std::string out, err;
};

WordRun runWords(FakeMtio& fake, const std::vector<std::string>& words) {
    auto drive = openDrive(fake);
    fake.ops.clear();
    fake.calls.clear();
    kit::TapeCommand command;
    std::string why;
    EXPECT_TRUE(kit::parseTapeCommand(words, command, why)) << why;
    std::ostringstream out, err;
    int rc = kit::runTapeCommand(*drive, command, out, err);
    return {rc, out.str(), err.str()};
}

struct WordOps {
    std::vector<std::string> words;
    int fileBefore;
    std::vector<std::string> ops;
    int rc;
};

const std::vector<WordOps> kWordOps = {
    {{"LOAD"}, 0, {"MTLOAD 1"}, 0},
    {{"UNLOAD"}, 2, {"MTOFFL 1"}, 0},
    {{"INQ"}, 2, {}, 0},
    {{"BLOCKSIZE", "512"}, 0, {"MTSETBLK 512"}, 0},
    {{"BLOCKSIZE", "1024"}, 0, {"MTSETBLK 1024"}, 0},
    {{"BLOCKSIZE", "0"}, 0, {"MTSETBLK 0"}, 0},
    {{"RET"}, 0, {"MTRETEN 1"}, 0},
    {{"REW"}, 3, {"MTREW 1"}, 0},
    {{"ERASE"}, 1, {"MTREW 1", "MTERASE 1", "MTREW 1"}, 0},
    {{"FILE", "2"}, 0, {"MTFSF 2"}, 0},
    {{"FILE", "-2"}, 3, {"MTBSF 3", "MTFSF 1"}, 0},
    {{"FILE", "0"}, 3, {"MTBSF 1", "MTFSF 1"}, 0},
    {{"FILE", "-3"}, 3, {"MTREW 1"}, 0},
    {{"FILE", "-5"}, 3, {"MTREW 1"}, 1},
    {{"BLOCK", "5"}, 0, {"MTFSR 5"}, 0},
    {{"BLOCK", "-4"}, 0, {"MTBSR 4"}, 0},
    {{"BLOCK", "0"}, 0, {}, 0},
    {{"END"}, 0, {"MTEOM 1"}, 0},
    {{"TELL"}, 2, {}, 0},
    {{"MARK"}, 0, {"MTWEOF 1"}, 0},
};

class StDriveWords : public ::testing::TestWithParam<WordOps> {};

TEST_P(StDriveWords, IssueTheirMtioOperations) {
    FakeMtio fake;
    fake.fileno = GetParam().fileBefore;
    WordRun r = runWords(fake, GetParam().words);
    EXPECT_EQ(fake.ops, GetParam().ops);
    EXPECT_EQ(r.rc, GetParam().rc) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Words, StDriveWords, ::testing::ValuesIn(kWordOps), [](const auto& info) {
    std::string name;
    for (const std::string& w : info.param.words)
        for (char c : w) name += std::isalnum(static_cast<unsigned char>(c)) ? c : 'm';
    return name;
});

TEST(StDrive, OpensWithoutWaitingForATapeAndLocks) {
    FakeMtio fake;
    auto drive = openDrive(fake);
    std::vector<std::string> expected = {"open /dev/nst0 rw nonblock", "flock exclusive"};
    EXPECT_EQ(fake.calls, expected);
    drive.reset();
    EXPECT_EQ(fake.calls.back(), "close");
}

TEST(StDrive, WriteProtectedTapeOpensReadOnly) {
    struct ReadOnly : FakeMtio {
        int open(const std::string& path, int flags) override {
            FakeMtio::open(path, flags);
            return (flags & O_ACCMODE) == O_RDWR ? -EACCES : 7;
        }
    } fake;
    fake.gstat |= GMT_WR_PROT(~0L);
    WordRun r = runWords(fake, {"INQ"});
    EXPECT_NE(r.out.find("\nWrite-protected.\n"), std::string::npos) << r.out;
    auto drive = openDrive(fake);
    uint8_t record[512] = {};
    EXPECT_EQ(drive->writeRecord(record, sizeof record).condition, kit::TapeCondition::WriteProtected);
}

TEST(StDrive, FailedCloseIsReported) {
    FakeMtio fake;
    fake.closeError = ENOSPC;  // the file mark written at close did not fit
    auto drive = openDrive(fake);
    kit::TapeResult r = drive->close();
    EXPECT_EQ(r.condition, kit::TapeCondition::IoError);
    EXPECT_NE(r.detail.find("closing /dev/nst0 failed"), std::string::npos) << r.detail;
    EXPECT_TRUE(drive->close().ok());  // closed once only
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "close"), 1);
}

TEST(StDrive, BusyDeviceOrLockIsDriveBusy) {
    FakeMtio inUse;
    inUse.openError = EBUSY;
    std::unique_ptr<kit::StDrive> drive;
    kit::TapeResult r = kit::StDrive::open(inUse, "/dev/nst0", 0, drive);
    EXPECT_EQ(r.condition, kit::TapeCondition::Busy);
    EXPECT_NE(r.detail.find("drive busy"), std::string::npos);

    FakeMtio locked;
    locked.lockError = EWOULDBLOCK;
    r = kit::StDrive::open(locked, "/dev/nst0", 0, drive);
    EXPECT_EQ(r.condition, kit::TapeCondition::Busy);
    EXPECT_EQ(locked.calls.back(), "close");
}

TEST(StDrive, InquiryReportsTheStatusBitsWithoutMoving) {
    FakeMtio fake;
    fake.gstat = GMT_ONLINE(~0L) | GMT_EOD(~0L);
    fake.fileno = 4;
    fake.blkno = 12;
    fake.absolute = 300;
    fake.dsreg = 1024;
    WordRun r = runWords(fake, {"INQ"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out,
              "Tape drive /dev/nst0\n"
              "Loaded, at tape file 4, block 12 (end of data), block size 1024 bytes.\n"
              "Not write-protected.\n");
    EXPECT_TRUE(fake.ops.empty());

    FakeMtio empty;
    empty.gstat = GMT_DR_OPEN(~0L);
    r = runWords(empty, {"INQ"});
    EXPECT_EQ(r.out, "Tape drive /dev/nst0\nNo tape loaded, variable block size.\n");
    r = runWords(empty, {"TELL"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("no tape loaded"), std::string::npos);
}

TEST(StDrive, FailedOperationsAreExplainedFromTheStatus) {
    FakeMtio fake;
    fake.failWith[MTFSF] = EIO;
    fake.statusAfterFail[MTFSF] = GMT_ONLINE(~0L) | GMT_EOD(~0L);
    WordRun r = runWords(fake, {"FILE", "3"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("end of data after 0 of 3 tape files"), std::string::npos) << r.err;

    FakeMtio back;
    back.failWith[MTBSR] = EIO;
    back.statusAfterFail[MTBSR] = GMT_ONLINE(~0L) | GMT_BOT(~0L);
    r = runWords(back, {"BLOCK", "-3"});
    EXPECT_NE(r.err.find("beginning of tape reached"), std::string::npos) << r.err;

    FakeMtio locked;
    locked.failWith[MTWEOF] = EACCES;
    locked.statusAfterFail[MTWEOF] = GMT_ONLINE(~0L) | GMT_WR_PROT(~0L);
    r = runWords(locked, {"MARK"});
    EXPECT_NE(r.err.find("write-protected"), std::string::npos) << r.err;
}

TEST(StDrive, RecordsAreReadWholeAndWrittenOnePerCall) {
    FakeMtio fake;
    auto drive = openDrive(fake);
    std::vector<uint8_t> data;
    fake.readResult = 10240;
    EXPECT_TRUE(kittest::readInto(*drive, data, 10240).ok());
    EXPECT_EQ(data.size(), 10240u);
    EXPECT_EQ(fake.lastReadSize, 10240u);  // the caller's capacity
    fake.readResult = 0;
    EXPECT_EQ(kittest::readInto(*drive, data, 10240).condition, kit::TapeCondition::TapeMark);
    fake.gstat |= GMT_EOD(~0L);
    EXPECT_EQ(kittest::readInto(*drive, data, 10240).condition, kit::TapeCondition::EndOfData);
    fake.readResult = -ENOMEM;
    EXPECT_FALSE(kittest::readInto(*drive, data, 10240).ok());

    uint8_t record[512] = {};
    EXPECT_TRUE(drive->writeRecord(record, sizeof record).ok());
    fake.writeResult = -ENOSPC;
    EXPECT_EQ(drive->writeRecord(record, sizeof record).condition, kit::TapeCondition::EndOfMedium);
}

}  // namespace
