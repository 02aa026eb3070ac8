// Reading every archive on the tape in order, from the beginning to the end
// of data, and handing each selected member to an operation; and one
// archive from where the records stand, for the quick read.  A tape file
// whose archive breaks off (a create cut short, a damaged record) or that
// holds none is said, with where and what was lost, and the read goes on
// with the next tape file.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <string_view>

#include "kit/tar/disk/names.h"
#include "kit/tar/operations.h"
#include "kit/tar/records/archive_stream.h"
#include "kit/tar/records/record_reader.h"

namespace kit::tar {

class MemberHandler {
public:
    virtual ~MemberHandler() = default;
    virtual void beginArchive(int /*volume*/, long /*tapeFile*/) {}
    // What the headers of the member handed next say beyond its entry.
    virtual void headerFacts(const HeaderFacts& /*facts*/) {}
    // Whether it uses what only the headers' own records give (the times
    // libarchive reads wrong, extended attributes, headerFacts()): a read
    // for a handler that does not passes those records by.
    virtual bool usesHeaderRecords() const { return true; }
    // A selected member; its data can be read from a until the next one.
    virtual void member(archive* a, archive_entry* entry, const SplitName& name, const TapePlace& place) = 0;
};

// Sees every tape file and every member a read passes, selected or not,
// but a member whose data an archive that breaks off cut short: each
// member as its header is read, and that one taken back.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    virtual void member(archive_entry* entry, const TapePlace& place) = 0;
    // The member given last is not whole: the archive breaks off in its data.
    virtual void lastMemberCut() = 0;
    virtual void tapeFile(const TapeFileSeen& file, bool compressed) = 0;
};

// A member the read passes over although it is selected.
using PassOver = std::function<bool(const TapePlace& place, std::string_view name)>;

// The member's name as stored, for messages.
const char* memberName(archive_entry* entry);

// Leaves the tape at the end of data, or where a fatal error stopped it.
// True when it read to the end of data.  Where no tape file could be read
// for damage, that is fatal.
bool scanTape(TarRun& run, MemberHandler& handler, ScanObserver* observer = nullptr);
// From the tape file records is at (nextFile() found it, or seek() went
// to its start) to the end of its archive, or to where it breaks off;
// false when the run cannot go on.
bool scanArchive(TarRun& run, RecordReader& records, MemberHandler& handler, ScanObserver* observer = nullptr,
                 const PassOver& passOver = {});
// From where records stand (rewound, or at the start of a tape file by
// standAt()) archive after archive to the end of data, empty tape files
// and volume labels passed over; archives counts those read.  False when
// the run cannot go on.
bool scanFiles(TarRun& run, RecordReader& records, MemberHandler& handler, ScanObserver* observer, long& archives);

// Goes on to the next tape file of records (found false at the end of
// data), noting what it passed over and a bad record; false after a fatal
// error, reported.
bool nextTapeFile(TarRun& run, RecordReader& records, bool& found);
// "file 2 record 14 offset 1536: ", the -R prefix.
std::string placeText(const TapePlace& place);

}  // namespace kit::tar
