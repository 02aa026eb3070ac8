// Reading the archive of one tape file member by member for -t, -d and
// -x: each member to the operation and the observer, and where the archive
// breaks off (a create cut short, a damaged record, a volume without the
// rest) or the tape file holds none, what is said, so that the read goes
// on with the next tape file.
#pragma once

#include "kit/tar/tape_scan.h"

namespace kit::tar {

// How the read of one tape file's archive ended.
enum class ArchiveEnd {
    Whole,    // read to its end
    Damaged,  // it breaks off, or there is none: said, and the tape left for the next tape file
    Stopped,  // the run cannot go on (said)
};

struct ArchiveRead {
    ArchiveEnd end = ArchiveEnd::Whole;
    long members = 0;  // headers read
};

// From the tape file records is at (nextFile() found it, or seek() went to
// its start).
ArchiveRead readArchive(TarRun& run, RecordReader& records, MemberHandler& handler, ScanObserver* observer,
                        const PassOver& passOver);

}  // namespace kit::tar
