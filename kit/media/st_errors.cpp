// The st failure table.  GMT_BOT and GMT_EOF only say where st counts the
// tape stands (block 0 of file 0, block 0 of a later file), so they never
// decide what went wrong on their own.
#include "kit/media/st_errors.h"

#include <cerrno>
#include <cstring>

namespace kit::media {

namespace {

bool forward(StCall c) {
    return c == StCall::Read || c == StCall::SpaceFilesForward || c == StCall::SpaceRecordsForward ||
           c == StCall::ToEndOfData;
}

bool backward(StCall c) { return c == StCall::SpaceFilesBackward || c == StCall::SpaceRecordsBackward; }

// Other is included because erase and similar operations come under it, so their EACCES or EROFS
// is also explained as write protection or missing permission.
bool writing(StCall c) { return c == StCall::Write || c == StCall::WriteMark || c == StCall::Other; }

TapeResult fail(TapeCondition c, std::string why) { return TapeResult::fail(c, std::move(why)); }

// A tape mark crossed, as st_int_ioctl numbers a space over records that
// meets one: forward the file one more and the block 0 (where st numbers
// no file, only the block 0 tells); backward the file one less, which st
// counts down even from -1.  A medium error or the beginning of tape keeps
// the file.
bool crossedMark(const StFailure& f) {
    if (!f.before || !f.after) return false;
    const struct mtget& b = *f.before;
    const struct mtget& a = *f.after;
    if (f.call == StCall::SpaceRecordsForward)
        return b.mt_fileno >= 0 ? a.mt_fileno == b.mt_fileno + 1 : a.mt_blkno == 0 && b.mt_blkno != 0;
    if (f.call == StCall::SpaceRecordsBackward) return a.mt_fileno == b.mt_fileno - 1;
    return false;
}

}  // namespace

TapeResult explainStFailure(const StFailure& f, const std::string& device) {
    const long gstat = f.after ? f.after->mt_gstat : 0;
    const std::string what = f.name + " failed: " + std::strerror(f.error);
    if (f.error == ENOTTY) return fail(TapeCondition::Invalid, device + " is not a tape drive");
    if (f.error == ENOMEDIUM || (f.after && (GMT_DR_OPEN(gstat) || !GMT_ONLINE(gstat))))
        return fail(TapeCondition::NoTape, "no tape loaded (LOAD loads it)");
    switch (f.error) {
    case EROFS:
    case EACCES:
    case EPERM:
        if (!writing(f.call)) break;
        if (GMT_WR_PROT(gstat)) return fail(TapeCondition::WriteProtected, "the tape is write-protected");
        return fail(TapeCondition::Invalid, "no permission to write on " + device);
    case ENOMEM:
        if (f.call == StCall::Read) return fail(TapeCondition::RecordTooLarge, "the record is larger than the buffer");
        break;
    case EINVAL:
    case EOVERFLOW:
    case EBUSY:
        if (f.call == StCall::Read)
            return fail(TapeCondition::Invalid, "the drive cannot transfer a read of that size (" +
                                                    std::string(std::strerror(f.error)) +
                                                    "): read with the record size the tape was written with");
        if (f.error == EBUSY) return fail(TapeCondition::Busy, "drive busy: " + what);
        return fail(TapeCondition::Invalid, "the drive refused " + what);
    case ENOSPC:
        if (f.call == StCall::Write || f.call == StCall::WriteMark)
            return fail(TapeCondition::EndOfMedium, "end of medium: no room left on the tape");
        break;
    default: break;
    }
    if (f.after) {
        if (forward(f.call) && GMT_EOD(gstat)) return fail(TapeCondition::EndOfData, "end of data reached");
        if ((forward(f.call) || f.call == StCall::Write || f.call == StCall::WriteMark) && GMT_EOT(gstat))
            return fail(TapeCondition::EndOfMedium, "end of tape reached");
        if (crossedMark(f)) return fail(TapeCondition::TapeMark, "a tape mark was crossed");
    }
    if (backward(f.call) && f.error == EIO && f.atBeginning && f.atBeginning())
        return fail(TapeCondition::BeginOfTape, "beginning of tape reached");
    return fail(TapeCondition::IoError, what);
}

}  // namespace kit::media
