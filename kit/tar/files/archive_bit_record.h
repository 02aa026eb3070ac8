// The archive-bit record's file under stateDirectory/kovranex (see
// archive_bits.h for its text): read, and changed under its lock by a run
// appended whole (only that run synced), or now and then by a new base
// written beside and renamed over.
#pragma once

#include <functional>
#include <string>

#include "kit/common/fd.h"
#include "kit/tar/files/archive_bits.h"

namespace kit::tar {

// Which record file was read: kept open, so that a file of the same
// device and inode is that one (grown by the runs of others, if at all).
struct RecordStamp {
    Fd file;  // not open: none was read
    uint64_t device = 0, inode = 0;
};

// The record: missing is empty.  False with why when it cannot be read or
// is no record.  stamp: which file it was.
bool loadBits(const std::string& stateDirectory, ArchiveBits& out, std::string& why, RecordStamp* stamp = nullptr);

// Changes the record under its lock.  change is given the record as it is
// now: loaded, the one loadBits() gave with stamp, with the runs that
// other runs appended since applied to it, when the file is still that
// one; else the file read again (empty when it cannot be, its loss said
// when the backup began).  What change() sets and drops is appended to
// the file as one run and synced; the whole record is written anew (and
// so converted from version 1) when there is no readable file of version
// 2, or when the runs would pass a quarter of its base.  False with why.
bool updateBits(const std::string& stateDirectory, const std::function<void(ArchiveBits&)>& change, std::string& why,
                ArchiveBits* loaded = nullptr, const RecordStamp* stamp = nullptr);

}  // namespace kit::tar
