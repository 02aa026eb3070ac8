// What a failed mtio call is taken for: errno first; the status bits only
// for end of data, end of tape, no tape and write protection; st's numbers
// before and after a move for a tape mark crossed; the drive's own word
// for the beginning of tape reached.
#include <gtest/gtest.h>

#include <cerrno>

#include "kit/media/st_errors.h"

using kit::media::StCall;
using kit::media::TapeCondition;

namespace {

// A position as st counts it. -1 marks a number st does not know: spacing records back from {2, 1}
// over a tape mark ends at {1, -1}, as the length of file 1 is not known from that side.
struct Numbers {
    int file, block;
};

// One failed call with the explanation expected for it. The rows are filled in member order, so a
// new member belongs at the end with a default, as atBeginning has; anywhere else it would shift
// the values of the rows.
struct Case {
    const char* name;
    int error;
    StCall call;
    long gstat;  // status after the failure
    Numbers before, after;
    TapeCondition condition;
    // Looked up as a part of the detail text, so a row can stop before the errno text, as "MTFSR
    // failed" does.
    const char* says;
    // FilesBackToTheBeginning and CountersAtZeroAreNotTheBeginning have the same errno, call,
    // status and numbers; this flag alone turns BeginOfTape into IoError.
    bool atBeginning = false;  // what the drive's block address says, where asked
};

// gtest finds this function through the namespace of Case, so the two must stay together. Without
// it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The GMT_ macros AND a status word with the mask of one condition. Given a word of all ones they
// yield the mask itself, which lets the rows build a status by OR without repeating the header's
// numbers.
const long kOnline = GMT_ONLINE(~0L);
const long kBot = GMT_BOT(~0L);
const long kEof = GMT_EOF(~0L);
const long kEod = GMT_EOD(~0L);
const long kEot = GMT_EOT(~0L);
const long kProtected = GMT_WR_PROT(~0L);
const long kNoTape = GMT_DR_OPEN(~0L);

// Rows come in near pairs that show what decides. Where st numbers no file, {-1, 3} to {-1, 0} is
// a mark crossed, since the block count fell, but {-1, 0} to {-1, 0} is a plain error. EBUSY is
// Invalid for a read and Busy for another call. With the end of tape bit set, EIO says "end of
// tape" and ENOSPC "no room left", though both give EndOfMedium.
const Case kCases[] = {
    {"NoMedium", ENOMEDIUM, StCall::Read, kOnline, {0, 0}, {0, 0}, TapeCondition::NoTape, "no tape loaded"},
    {"DoorOpen", EIO, StCall::SpaceFilesForward, kNoTape, {0, 0}, {0, 0}, TapeCondition::NoTape, "no tape loaded"},
    {"ReadPastTheEndOfData",
     EIO,
     StCall::Read,
     kOnline | kEod,
     {2, 1},
     {2, 1},
     TapeCondition::EndOfData,
     "end of data"},
    {"SpacePastTheEndOfData",
     EIO,
     StCall::SpaceFilesForward,
     kOnline | kEod,
     {0, 0},
     {2, -1},
     TapeCondition::EndOfData,
     "end of data"},
    // Block 0 of file 2 is where the read began: no tape mark is crossed.
    {"ReadErrorAfterAMark",
     EIO,
     StCall::Read,
     kOnline | kEof,
     {2, 0},
     {2, 0},
     TapeCondition::IoError,
     "read failed: Input/output error"},
    {"ReadErrorAtTheBeginning",
     EIO,
     StCall::Read,
     kOnline | kBot,
     {0, 0},
     {0, 0},
     TapeCondition::IoError,
     "read failed: Input/output error"},
    {"RecordsForwardIntoTheNextFile",
     EIO,
     StCall::SpaceRecordsForward,
     kOnline | kEof,
     {1, 3},
     {2, 0},
     TapeCondition::TapeMark,
     "a tape mark was crossed"},
    {"RecordsBackIntoTheFileBefore",
     EIO,
     StCall::SpaceRecordsBackward,
     kOnline,
     {2, 1},
     {1, -1},
     TapeCondition::TapeMark,
     "a tape mark was crossed"},
    // st counts down even from a file it does not number.
    {"RecordsBackOverAMarkWhereStNumbersNoFile",
     EIO,
     StCall::SpaceRecordsBackward,
     kOnline,
     {-1, -1},
     {-2, -1},
     TapeCondition::TapeMark,
     "a tape mark was crossed"},
    {"RecordsForwardOverAMarkWhereStNumbersNoFile",
     EIO,
     StCall::SpaceRecordsForward,
     kOnline | kEof,
     {-1, 3},
     {-1, 0},
     TapeCondition::TapeMark,
     "a tape mark was crossed"},
    // From block 0 a medium error leaves st at block 0 too: no mark is told.
    {"RecordsForwardFromBlockZeroWhereStNumbersNoFile",
     EIO,
     StCall::SpaceRecordsForward,
     kOnline | kEof,
     {-1, 0},
     {-1, 0},
     TapeCondition::IoError,
     "MTFSR failed"},
    {"RecordsBackToTheBeginning",
     EIO,
     StCall::SpaceRecordsBackward,
     kOnline | kBot,
     {0, 3},
     {0, 0},
     TapeCondition::BeginOfTape,
     "beginning of tape",
     true},
    {"FilesBackToTheBeginning",
     EIO,
     StCall::SpaceFilesBackward,
     kOnline | kBot,
     {3, 0},
     {0, 0},
     TapeCondition::BeginOfTape,
     "beginning of tape",
     true},
    // st's 0/0 after a medium error in the first tape file: the drive's
    // address says the tape is elsewhere.
    {"CountersAtZeroAreNotTheBeginning",
     EIO,
     StCall::SpaceFilesBackward,
     kOnline | kBot,
     {3, 0},
     {0, 0},
     TapeCondition::IoError,
     "MTBSF failed: Input/output error"},
    {"RecordsForwardFailInTheFile",
     EIO,
     StCall::SpaceRecordsForward,
     kOnline,
     {1, 3},
     {1, 5},
     TapeCondition::IoError,
     "MTFSR failed: Input/output error"},
    {"WritePastTheEndOfTape",
     EIO,
     StCall::Write,
     kOnline | kEot,
     {0, 9},
     {0, 9},
     TapeCondition::EndOfMedium,
     "end of tape"},
    {"MarkPastTheEndOfTape",
     EIO,
     StCall::WriteMark,
     kOnline | kEot,
     {0, 9},
     {0, 0},
     TapeCondition::EndOfMedium,
     "end of tape"},
    {"NoRoom", ENOSPC, StCall::Write, kOnline | kEot, {0, 9}, {0, 9}, TapeCondition::EndOfMedium, "no room left"},
    {"WriteOnAProtectedTape",
     EACCES,
     StCall::WriteMark,
     kOnline | kProtected,
     {0, 0},
     {0, 0},
     TapeCondition::WriteProtected,
     "write-protected"},
    {"WriteWithoutPermission",
     EROFS,
     StCall::Write,
     kOnline,
     {0, 0},
     {0, 0},
     TapeCondition::Invalid,
     "no permission to write on /dev/nst0"},
    {"RecordLargerThanTheBuffer",
     ENOMEM,
     StCall::Read,
     kOnline,
     {0, 0},
     {0, 1},
     TapeCondition::RecordTooLarge,
     "larger than the buffer"},
    {"ReadBeyondTheBlockLimit",
     EINVAL,
     StCall::Read,
     kOnline,
     {0, 0},
     {0, 0},
     TapeCondition::Invalid,
     "cannot transfer a read of that size"},
    {"ReadBeyondTheAdapter",
     EOVERFLOW,
     StCall::Read,
     kOnline,
     {0, 0},
     {0, 0},
     TapeCondition::Invalid,
     "cannot transfer a read of that size"},
    {"ReadWithoutABuffer",
     EBUSY,
     StCall::Read,
     kOnline,
     {0, 0},
     {0, 0},
     TapeCondition::Invalid,
     "cannot transfer a read of that size"},
    {"DriveBusy", EBUSY, StCall::Other, kOnline, {0, 0}, {0, 0}, TapeCondition::Busy, "drive busy: MTREW failed"},
    {"RequestRefused",
     EINVAL,
     StCall::Other,
     kOnline,
     {0, 0},
     {0, 0},
     TapeCondition::Invalid,
     "the drive refused MTREW failed: Invalid argument"},
    {"NoDrive", ENOTTY, StCall::Other, 0, {0, 0}, {0, 0}, TapeCondition::Invalid, "/dev/nst0 is not a tape drive"},
};

class StErrors : public ::testing::TestWithParam<Case> {};

TEST_P(StErrors, AreExplainedFromErrnoFirst) {
    const Case& c = GetParam();
    // Both are zeroed, so the fields a row does not give have a fixed value. The status goes into
    // after alone, because it is read once the call has failed.
    struct mtget before {
    }, after{};
    before.mt_fileno = c.before.file;
    before.mt_blkno = c.before.block;
    after.mt_fileno = c.after.file;
    after.mt_blkno = c.after.block;
    after.mt_gstat = c.gstat;
    // The name becomes part of the detail text. Calls not listed here also get "MTREW"; that does
    // no harm, because their rows, apart from those of StCall::Other, expect texts without a call
    // name.
    const char* name = c.call == StCall::Read                  ? "read"
                       : c.call == StCall::SpaceRecordsForward ? "MTFSR"
                       : c.call == StCall::SpaceFilesBackward  ? "MTBSF"
                                                               : "MTREW";
    // Handed over as a function, so the drive's address is a question the explanation can put when
    // errno, status and numbers leave the beginning of tape open.
    auto atBeginning = [&] { return c.atBeginning; };
    kit::media::TapeResult r = kit::media::explainStFailure(
        kit::media::StFailure{c.error, c.call, name, before, after, atBeginning}, "/dev/nst0");
    EXPECT_EQ(r.condition, c.condition) << r.detail;
    // The whole detail is printed on a mismatch, as the row holds just a part of it.
    EXPECT_NE(r.detail.find(c.says), std::string::npos) << r.detail;
}

// The row's name becomes the test's name, so it must be unique in the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, StErrors, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
