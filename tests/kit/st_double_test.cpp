// The st double's own answers, call by call, against what drivers/scsi/st.c
// does (the st.c function each row follows is named above it): what each
// call returns, the counters and GMT_ bits MTIOCGET then gives, the drive's
// block address, and the tape left behind.  The drive tests build on
// these answers, so they are pinned here.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "tests/kit/st_double.h"

using kittest::StDouble;

namespace {

const long kBot = GMT_BOT(~0L);
const long kEof = GMT_EOF(~0L);
const long kEod = GMT_EOD(~0L);
const long kEot = GMT_EOT(~0L);
const long kOnline = GMT_ONLINE(~0L);
const long kNoTape = GMT_DR_OPEN(~0L);

// One call and what it must answer.
struct Call {
    enum class Kind { Op, Read, Write, Status, Address, Damage, Reopen } kind;
    short op = 0;
    long n = 0;       // the count, the bytes, or the object made a bad spot
    long result = 0;  // Op: errno; Read, Write: bytes or -errno; Address: the block address
    long file = 0, block = 0;
    long set = 0, clear = 0;  // Status: GMT_ bits on, and off
};

Call op(short o, long n, long e = 0) { return {Call::Kind::Op, o, n, e}; }
Call rd(long n, long r) { return {Call::Kind::Read, 0, n, r}; }
Call wr(long n, long r) { return {Call::Kind::Write, 0, n, r}; }
Call at(long file, long block, long set = 0, long clear = 0) {
    return {Call::Kind::Status, 0, 0, 0, file, block, set, clear};
}
Call address(long a) { return {Call::Kind::Address, 0, 0, a}; }
Call damage(long object) { return {Call::Kind::Damage, 0, object}; }
Call reopen() { return {Call::Kind::Reopen}; }

// The addresses the double gives: 0 at the beginning, 100 + 7 per object past it.
long addressOf(long object) { return object == 0 ? 0 : 100 + 7 * object; }

std::vector<Call> times(int n, const std::vector<Call>& calls) {
    std::vector<Call> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), calls.begin(), calls.end());
    return out;
}

std::vector<Call> operator+(std::vector<Call> a, const std::vector<Call>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Row {
    const char* name;
    void (*setup)(StDouble&);
    int flags;   // of the open
    int opened;  // 0, or the -errno the open gives
    std::vector<Call> calls;
    const char* tape;  // after the close; nullptr: not checked
};

// Three tape files: three records of 10 bytes, two of 20, one of 30
// (objects 0-2, mark 3, 4-5, mark 6, 7).
void small(StDouble& d) {
    d.addRecords(10, 3);
    d.addMarks();
    d.addRecords(20, 2);
    d.addMarks();
    d.addRecords(30, 1);
}

void blank(StDouble&) {}

// Records of 100 bytes take 108: the early warning after the third, the
// end after the eighth and one mark.
void nearlyFull(StDouble& d) {
    d.earlyWarningAt = 3 * 108;
    d.endAt = 8 * 108 + 4;
}

const int kRw = O_RDWR;
const int kControl = O_RDWR | O_NONBLOCK;

const Row kRows[] = {
    // st_write: a write that meets the early warning is all written and
    // sets ST_EOM_OK (GMT_EOT); the next returns ENOSPC with nothing
    // written (ST_EOD_1, shown as GMT_EOD); the next is written again.  At
    // the physical end (VOLUME OVERFLOW) every write is ENOSPC.
    {"WritesPastTheEarlyWarningAlternate", nearlyFull, kRw, 0,
     times(3, {wr(100, 100)}) +
         std::vector<Call>{at(0, 3, kEot), wr(100, -ENOSPC), at(0, 3, kEod, kEot), wr(100, 100), at(0, 4, kEot)} +
         times(4, {wr(100, -ENOSPC), wr(100, 100)}) +
         std::vector<Call>{at(0, 8, kEot), wr(100, -ENOSPC), wr(100, -ENOSPC), wr(100, -ENOSPC), at(0, 8),
                           op(MTWEOF, 1), at(1, 0, kEof)},
     "R100 R100 R100 R100 R100 R100 R100 R100 M"},
    // st_int_ioctl: a mark past the warning is written (EOM with NO SENSE
    // is success) and ends ST_EOM_OK: the next write goes through at once.
    {"AMarkPastTheWarningThenAWrite", nearlyFull, kRw, 0,
     times(3, {wr(100, 100)}) + std::vector<Call>{op(MTWEOF, 1), at(1, 0, kEof, kEot), wr(100, 100), at(1, 1, kEot)},
     "R100 R100 R100 M R100 M"},

    // st_int_ioctl, MTEOM without fast_mteom: MTFSF 0x7fffff, then (as
    // it did not end at the end of data) SPACE to it past the bad spot:
    // success, with the file where the MTFSF stopped and block -1.
    {"MtEomThroughABadSpot", small, kRw, 0,
     {op(MTFSF, 1), damage(5), op(MTEOM, 1), at(1, -1, kEod), address(addressOf(8))}, nullptr},
    {"MtEomAtTheEndOfData", small, kRw, 0, {op(MTEOM, 1), at(2, -1, kEod), address(addressOf(8))}, nullptr},
    // A failed MTFSF: file = start + count - residual, block -1; BLANK
    // CHECK sets ST_EOD.
    {"MtfsfAtTheEndOfData", small, kRw, 0, {op(MTFSF, 5, EIO), at(2, -1, kEod)}, nullptr},
    {"MtfsfAtABadSpot", small, kRw, 0, {op(MTFSF, 1), damage(5), op(MTFSF, 2, EIO), at(1, -1, 0, kEod)}, nullptr},
    {"MtfsfWithoutAResidual", [](StDouble& d) {
         small(d);
         d.residualValid = false;
     },
     kRw, 0, {damage(5), op(MTFSF, 3, EIO), at(3, -1, 0, kEod), address(addressOf(5))}, nullptr},
    // A failed MTFSR: the file kept, block = start + count - residual.
    {"MtfsrAtABadSpot", small, kRw, 0, {op(MTFSF, 1), damage(5), op(MTFSR, 3, EIO), at(1, 1)}, nullptr},
    {"MtfsrWithoutAResidual", [](StDouble& d) {
         small(d);
         d.residualValid = false;
     },
     kRw, 0, {op(MTFSF, 1), damage(5), op(MTFSR, 3, EIO), at(1, 3)}, nullptr},
    {"MtfsrOverAMark", small, kRw, 0, {op(MTFSR, 5, EIO), at(1, 0, kEof)}, nullptr},
    // A failed MTBSF: file = start - count + residual, block 0, so 0/0
    // (GMT_BOT) after a bad spot in the first tape file.
    {"MtbsfStoppedInTheFirstFile", small, kRw, 0,
     {op(MTFSF, 2), damage(1), op(MTBSF, 5, EIO), at(0, 0, kBot), address(addressOf(2))}, nullptr},
    // get_location: at the beginning of partition 0 the counters become 0/0.
    {"MtbsfToTheBeginningWithoutAResidual", [](StDouble& d) {
         small(d);
         d.residualValid = false;
     },
     kRw, 0, {op(MTFSF, 2), op(MTBSF, 5, EIO), at(-3, 0, 0, kBot), address(0), at(0, 0, kBot)}, nullptr},
    // A failed MTBSR: the file kept; over a mark the file one less (from
    // -1 too), block -1.
    {"MtbsrToTheBeginning", small, kRw, 0, {op(MTFSR, 2), op(MTBSR, 5, EIO), at(0, 0, kBot)}, nullptr},
    {"MtbsrOverAMark", small, kRw, 0, {op(MTFSF, 1), op(MTBSR, 1, EIO), at(0, -1)}, nullptr},
    {"MtbsrOverAMarkAfterASeek", small, kRw, 0,
     {op(MTSEEK, addressOf(7)), at(-1, -1), op(MTBSR, 1, EIO), at(-2, -1)}, nullptr},

    // st_ioctl: the mark owed after writing comes before MTREW, MTOFFL,
    // MTSEEK and MTBSF (whose count then grows by one), not before MTRETEN.
    {"NoMarkBeforeARetension", blank, kRw, 0, {wr(10, 10), op(MTRETEN, 1), at(0, 0, kBot)}, "R10"},
    {"AMarkBeforeARewind", blank, kRw, 0, {wr(10, 10), op(MTREW, 1), at(0, 0, kBot)}, "R10 M"},
    {"BackOverFilesAfterWritingGoesOneFurther", [](StDouble& d) {
         d.addRecords(10);
         d.addMarks();
         d.addRecords(20);
     },
     kRw, 0, {op(MTFSF, 1), op(MTFSR, 1), wr(5, 5), op(MTBSF, 1), at(0, -1), address(addressOf(1))},
     "R10 M R20 R5 M"},

    // st_open and st_write: a protected tape opened without waiting is
    // opened; its writes are EACCES.  Waiting, the open is EROFS.
    {"WriteProtectionWithoutWaiting", [](StDouble& d) {
         small(d);
         d.writeProtected = true;
     },
     kControl, 0, {wr(10, -EACCES), op(MTWEOF, 1, EACCES), op(MTERASE, 1, EACCES), at(0, 0, GMT_WR_PROT(~0L))},
     "R10 R10 R10 M R20 R20 M R30"},
    {"WriteProtectionWhenWaiting", [](StDouble& d) { d.writeProtected = true; }, kRw, -EROFS, {}, nullptr},
    // rw_checks and st_int_ioctl: no tape is ENOMEDIUM; check_tape says
    // -1/-1.
    {"NoTape", [](StDouble& d) { d.loaded = false; }, kControl, 0,
     {op(MTFSF, 1, ENOMEDIUM), rd(100, -ENOMEDIUM), wr(10, -ENOMEDIUM), at(-1, -1, kNoTape, kOnline)}, nullptr},
    {"NoTapeWhenWaiting", [](StDouble& d) { d.loaded = false; }, kRw, -ENOMEDIUM, {}, nullptr},

    // read_tape: in fixed block mode a block of another length is backed
    // over (MTBSR 1) and the read is EIO, again and again.
    {"AFixedBlockOfAnotherLength", small, kRw, 0,
     {op(MTSETBLK, 512), rd(512, -EIO), at(0, 0, kBot), address(0), rd(512, -EIO)}, nullptr},
    // A read at the end of data just after a mark is 0 and sets ST_EOD
    // (block -1); the next is EIO.  Without a mark before, it is EIO at
    // once, without GMT_EOD: after records, after a mark written (MTWEOF
    // leaves ST_NOEOF), after a seek.
    {"ReadAtTheEndOfDataAfterAMark", [](StDouble& d) {
         d.addRecords(10);
         d.addMarks();
     },
     kRw, 0, {rd(100, 10), rd(100, 0), at(1, 0, kEof), rd(100, 0), at(1, -1, kEod), rd(100, -EIO), at(1, -1, kEod)},
     nullptr},
    {"ReadAtTheEndOfDataAfterRecords", [](StDouble& d) { d.addRecords(10); }, kRw, 0,
     {rd(100, 10), rd(100, -EIO), at(0, -1, 0, kEod)}, nullptr},
    {"ReadAfterAMarkWritten", blank, kRw, 0, {wr(10, 10), op(MTWEOF, 1), rd(100, -EIO), at(1, -1, 0, kEod)}, "R10 M"},
    {"ReadAfterASeekToTheEnd", small, kRw, 0, {op(MTSEEK, addressOf(8)), rd(100, -EIO), at(-1, -1, 0, kEod)}, nullptr},

    // st_int_ioctl, MTWEOF 0: block 0, so GMT_BOT in the first file; and
    // no mark at close.
    {"MtWeofZeroSetsTheBlockToZero", blank, kRw, 0,
     {wr(10, 10), wr(10, 10), at(0, 2, 0, kBot), op(MTWEOF, 0), at(0, 0, kBot)}, "R10 R10"},
    // do_load_unload: MTLOAD of the tape in the drive takes it to its
    // beginning, the counters as they were; a new tape counts from 0/0.
    {"MtLoadOfTheTapeInTheDrive", small, kControl, 0,
     {op(MTFSF, 2), op(MTLOAD, 1), at(2, 0, kEof), op(MTOFFL, 1), at(2, 0, kNoTape), op(MTLOAD, 1), at(0, 0, kBot)},
     nullptr},
    // GMT_BOT and GMT_EOF follow the counters: block 0, file 0 for BOT.
    {"BotAndEofFollowTheCounters", small, kRw, 0,
     {op(MTFSF, 1), at(1, 0, kEof), op(MTBSF, 1), at(0, -1, 0, kBot | kEof), op(MTREW, 1), at(0, 0, kBot)}, nullptr},
    // st_flush: the rewinding device rewinds at every close.
    {"TheRewindingDeviceRewindsAtClose", [](StDouble& d) {
         small(d);
         d.path = "/dev/st0";
         d.minor = 0;
     },
     kRw, 0, {op(MTFSF, 1), reopen(), at(0, 0, kBot), address(0)}, nullptr},
};

class StDoubleAnswers : public ::testing::TestWithParam<Row> {};

TEST_P(StDoubleAnswers, AsStDoes) {
    const Row& row = GetParam();
    StDouble drive;
    row.setup(drive);
    int fd = drive.open(drive.path, row.flags);
    if (row.opened != 0) {
        EXPECT_EQ(fd, row.opened);
        return;
    }
    ASSERT_EQ(fd, StDouble::kFd);
    std::vector<uint8_t> buffer(1 << 16, 0x5A);
    for (size_t i = 0; i < row.calls.size(); ++i) {
        const Call& c = row.calls[i];
        SCOPED_TRACE("call " + std::to_string(i));
        struct mtget st {};
        struct mtpos pos {};
        switch (c.kind) {
        case Call::Kind::Op: EXPECT_EQ(drive.op(fd, c.op, static_cast<int>(c.n)), c.result); break;
        case Call::Kind::Read: EXPECT_EQ(drive.read(fd, buffer.data(), static_cast<size_t>(c.n)), c.result); break;
        case Call::Kind::Write: EXPECT_EQ(drive.write(fd, buffer.data(), static_cast<size_t>(c.n)), c.result); break;
        case Call::Kind::Status:
            ASSERT_EQ(drive.getStatus(fd, st), 0);
            EXPECT_EQ(st.mt_fileno, c.file);
            EXPECT_EQ(st.mt_blkno, c.block);
            EXPECT_EQ(st.mt_gstat & c.set, c.set) << std::hex << st.mt_gstat;
            EXPECT_EQ(st.mt_gstat & c.clear, 0) << std::hex << st.mt_gstat;
            break;
        case Call::Kind::Address:
            ASSERT_EQ(drive.getPosition(fd, pos), 0);
            EXPECT_EQ(pos.mt_blkno, c.result);
            break;
        case Call::Kind::Damage: drive.unreadable = static_cast<uint64_t>(c.n); break;
        case Call::Kind::Reopen:
            ASSERT_EQ(drive.close(fd), 0);
            fd = drive.open(drive.path, row.flags);
            ASSERT_EQ(fd, StDouble::kFd);
            break;
        }
    }
    EXPECT_EQ(drive.close(fd), 0);
    if (row.tape) {
        EXPECT_EQ(drive.shape(), row.tape);
    }
}

INSTANTIATE_TEST_SUITE_P(StDouble, StDoubleAnswers, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
