// The create's tape directory: read, the tape found, the archive added.
#include "kit/tar/kept_directory.h"

#include "kit/tar/records/record_reader.h"

namespace kit::tar {

// Carries the archive of one create into the tape directory file. load reads the file and keeps
// its path for save; identify takes the digest of the tape's first record while the old one is
// still there; begins drops what the directory knew from the archive's place on; save adds the
// archive's files and members. Only a name that cannot be resolved is fatal: a file that cannot be
// loaded is replaced by an empty directory.
bool KeptDirectory::load() {
    std::string why;
    Operand path;
    if (!resolveOperand(word_, path, why)) {
        run_.report.fatal(word_ + ": " + why);
        return false;
    }
    host_ = path.host;
    bool exists = false;
    if (!loadDirectory(host_, directory_, exists, why)) {
        if (exists)
            run_.report.note("the tape directory " + word_ + " cannot be used (" + why +
                             "): it is made anew (-t with -D makes it from the whole tape)");
        directory_ = TapeDirectory{};
        fresh_ = true;
    }
    for (const std::string& note : directory_.notes) run_.report.note("the tape directory " + word_ + ": " + note);
    return true;
}

void KeptDirectory::identify() {
    RecordReader records(run_.tape, run_.options.recordSize(), run_.volumes);
    if (media::TapeResult r = records.firstRecord(TapeFileSeen{1, 0, -1, -1, {}}, identity_); !r.ok()) {
        run_.report.note("the first record of the tape cannot be read (" + r.detail + "): the tape directory " + word_ +
                         " keeps this archive under a tape of no first record");
        identity_ = RecordDigest{};
    }
}

void KeptDirectory::begins(int volume, long file) {
    // A tape that begins with this archive is a new one to the directory.
    DirectoryTape* tape = volume == 1 && file == 0 ? nullptr : directory_.tapeFor(identity_);
    // This changes only the directory in memory; save reads the file again and has to drop the
    // entries from that copy too.
    if (tape && tape->dropFrom(volume, file))
        run_.report.note("the tape directory " + word_ + " knew tape files from " + tapeFileText(volume, file) +
                         " on, which the tape no longer holds: they are left out of it");
    if (volume == 1 && file == 0) return;
    if (!tape || tape->files.empty())
        run_.report.note("the tape directory " + word_ + " begins this tape with this archive: the archives before " +
                         "it on the tape are not in it (-t with -D puts them in)");
}

void KeptDirectory::save(const RecordWriter& records, bool compressed) {
    TapeDirectory current;
    bool exists = false;
    std::string why;
    // When this second read fails, the directory from load is used, so that the other tapes it
    // knew are not lost.
    if (!loadDirectory(host_, current, exists, why)) current = fresh_ ? TapeDirectory{} : directory_;
    const std::vector<TapeFileSeen>& parts = records.written();
    const TapeFileSeen& start = parts.front();
    const bool fromStart = start.volume == 1 && start.file == 0;
    // An archive at the very start has replaced the tape's first record, so the tape is known by
    // the new one; further on, the record identify read is still there.
    const RecordDigest identity = fromStart ? start.first : identity_;
    DirectoryTape* tape = current.tapeFor(identity);
    if (!tape) {
        current.tapes.emplace_back();
        tape = &current.tapes.back();
    }
    tape->dropFrom(start.volume, start.file);
    tape->identity = identity;
    tape->anyTape = false;
    tape->name = run_.env.devicePath();
    // Each part but the last is marked as continued: an archive in two parts gives true, then
    // false.
    for (size_t i = 0; i < parts.size(); ++i) {
        const TapeFileSeen& part = parts[i];
        DirectoryFile f{part.volume,  part.file,
                        part.records, part.locator,
                        compressed,   i + 1 < parts.size(),
                        part.first,   static_cast<int64_t>(started_)};
        tape->files.push_back(f);
    }
    for (DirectoryMember& m : members_) tape->members.push_back(std::move(m));
    members_.clear();
    if (!saveDirectory(host_, current, why)) run_.report.skipped(word_, "cannot write the tape directory: " + why);
}

}  // namespace kit::tar
