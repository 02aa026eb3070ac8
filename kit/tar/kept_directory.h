// The tape directory a create keeps: read before the archive is written,
// the tape in the drive found in it by the tape's first record, and once
// the archive and its tape mark are on the tape, that tape's entries told
// what the archive holds.  The file is read again for that, so that what
// a create on another tape added to it meanwhile stays in it.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "kit/tar/files/tape_directory.h"
#include "kit/tar/operations.h"
#include "kit/tar/records/record_writer.h"

namespace kit::tar {

class KeptDirectory {
public:
    explicit KeptDirectory(TarRun& run)
        : run_(run), word_(run.options.tapeDirectoryFile), started_(std::time(nullptr)) {}

    bool wanted() const { return !word_.empty(); }
    // False after a fatal error reported.
    bool load();
    // Before the archive is begun: which tape is in the drive.
    void identify();
    // The archive begins at (volume, file): what the directory knew of
    // this tape from there on is gone from it.
    void begins(int volume, long file);
    // The members written, each with its digest where it has data.
    std::vector<DirectoryMember>& members() { return members_; }
    // The archive and its tape mark are on the tape, in the tape files
    // records wrote.
    void save(const RecordWriter& records, bool compressed);

private:
    TarRun& run_;
    const std::string& word_;
    std::time_t started_;
    std::string host_;
    TapeDirectory directory_;  // as it was read before the archive
    RecordDigest identity_;    // the first record of the tape before the archive
    std::vector<DirectoryMember> members_;
    bool fresh_ = false;
};

}  // namespace kit::tar
