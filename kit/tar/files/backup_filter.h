// Which entries a create takes when it is a generation of a backup cycle,
// and what it records once the archive and its tape mark are on the tape:
//  -G f         everything; its start time becomes the reference
//  -G i         what changed since the last backup of any generation;
//               its start time becomes the reference
//  -G s         what changed since the last -G f; nothing is recorded
//  (-g names the dump file the times are kept in, dump_file.h)
//  --reset-archive  everything, and all of it is marked
//  --archive        what is unmarked or changed since it was marked; marked
//  --archive-only   the same, and nothing is marked
//  (the marks are the kit's archive-bit record, archive_bits.h)
// Changed means a modification or status-change time at or after the
// reference, so a file moved or renamed into the tree counts as changed.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/tar/files/archive_bit_record.h"
#include "kit/tar/files/backup_procedure.h"
#include "kit/tar/files/dump_file.h"
#include "kit/tar/output/report.h"

namespace kit::tar {

class BackupFilter {
public:
    // Reads the dump file (dumpFile, as the command line names it) or the
    // archive-bit record the procedure asks for; a missing or unreadable
    // one makes a full backup, said so.  False after a fatal error
    // reported.
    bool load(const BackupProcedure& procedure, const std::string& dumpFile, const std::string& stateDirectory,
              Report& report);
    bool active() const { return kind_ != Kind::None; }
    // Whether archived() needs the entry's host path: only what is marked
    // keeps it.
    bool needsPaths() const { return marking_; }
    bool wanted(const struct stat& st);
    // The entry went into the archive; stable: it did not change while read.
    void archived(const struct stat& st, const std::string& hostPath, bool stable);
    // Records what the procedure records, once the archive is on the tape.
    void commit(Report& report);

private:
    enum class Kind { None, Everything, Since, Unmarked };
    bool loadDump(Generation generation, const std::string& dumpFile, Report& report);

    Kind kind_ = Kind::None;
    timespec start_{};
    timespec reference_{};
    // The dump file, and what commit() writes into it.
    std::string dumpWord_, dumpHost_;
    bool writeDump_ = false;
    DumpTimes dump_;
    // The archive-bit record.
    std::string stateDirectory_;
    bool marking_ = false;
    ArchiveBits bits_;
    RecordStamp bitsStamp_;
    size_t next_ = 0;  // the index after the last entry found
    std::vector<std::pair<BitKey, BitEntry>> marks_;
    // The files seen: by the index of their entry in bits_, else by key.
    std::vector<bool> seenAt_;
    std::unordered_set<BitKey, BitKeyHash> seenElse_;
    bool seen(const ArchiveBits& bits, size_t index) const;
};

}  // namespace kit::tar
