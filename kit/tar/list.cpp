// -t: every selected member of every archive, with its tape file, in the
// plain or the long (-v) layout, after its place on the tape with -R.
#include <set>

#include "kit/tar/files/tape_directory.h"
#include "kit/tar/operations.h"
#include "kit/tar/output/date_text.h"
#include "kit/tar/tape_scan.h"

namespace kit::tar {

namespace {

std::string ownerText(archive_entry* entry) {
    const char* user = archive_entry_uname(entry);
    const char* group = archive_entry_gname(entry);
    std::string text = user && *user ? user : std::to_string(archive_entry_uid(entry));
    text += '/';
    text += group && *group ? group : std::to_string(archive_entry_gid(entry));
    return text;
}

std::string sizeColumn(archive_entry* entry) {
    mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFCHR || type == AE_IFBLK)
        return std::to_string(archive_entry_rdevmajor(entry)) + "," + std::to_string(archive_entry_rdevminor(entry));
    if (archive_entry_hardlink(entry)) return "0";
    return std::to_string(archive_entry_size(entry));
}

class Lister : public MemberHandler {
public:
    explicit Lister(TarRun& run) : run_(run) {}

    void beginArchive(int volume, long tapeFile) override {
        ++archives_;
        std::string heading = tapeFileText(volume, tapeFile);
        heading[0] = 'T';
        run_.report.line(heading + ":");
    }

    // The plain listing shows names alone; the long one a time.
    bool usesHeaderRecords() const override { return run_.options.verbose; }

    void member(archive*, archive_entry* entry, const SplitName&, const TapePlace& place) override {
        text_.clear();
        if (run_.options.recordNumbers) text_ += placeText(place);
        if (run_.options.verbose) text_ += longColumns(entry);
        // The line is rendered as a whole as it is written.
        text_ += memberName(entry);
        if (run_.options.verbose) {
            if (const char* target = archive_entry_hardlink(entry))
                text_.append(" link to ").append(target);
            else if (archive_entry_filetype(entry) == AE_IFLNK && archive_entry_symlink(entry))
                text_.append(" -> ").append(archive_entry_symlink(entry));
        }
        run_.report.line(text_);
        run_.report.progress().file();
        ++members_;
    }

    void finish() {
        run_.report.note(std::to_string(members_) + (members_ == 1 ? " member" : " members") + " listed from " +
                         std::to_string(archives_) + (archives_ == 1 ? " archive" : " archives"));
    }

private:
    // "-rw-r--r-- me/users      1234 2026-01-02 03:04 "
    std::string longColumns(archive_entry* entry) {
        std::string mode(archive_entry_strmode(entry), 10);
        std::string owner = ownerText(entry);
        std::string size = sizeColumn(entry);
        size_t used = owner.size() + 1 + size.size();
        if (used > width_) width_ = used;
        return mode + " " + owner + std::string(width_ - used + 1, ' ') + size + " " +
               dateText(archive_entry_mtime(entry)) + " ";
    }

    TarRun& run_;
    std::string text_;  // the line being made, its room kept
    size_t width_ = 19;
    long members_ = 0;
    long archives_ = 0;
};

// What the full read saw, as the tape directory knows a tape.
class Rebuild : public ScanObserver {
public:
    DirectoryTape tape;

    void member(archive_entry* entry, const TapePlace& place) override {
        tape.members.push_back(directoryMember(entry, place));
        lastWasFileBefore_ = lastWasFile_;
        lastWasFile_ = false;
    }
    void lastMemberCut() override {
        tape.members.pop_back();
        lastWasFile_ = lastWasFileBefore_;
    }
    void tapeFile(const TapeFileSeen& file, bool compressed) override {
        // The parts of an archive that went on on further volumes are told
        // one after another at its end.
        if (lastWasFile_ && !tape.files.empty() && tape.files.back().volume + 1 == file.volume)
            tape.files.back().continues = true;
        tape.files.push_back(
            DirectoryFile{file.volume, file.file, file.records, file.locator, compressed, false, file.first, -1});
        if (file.volume == 1 && file.file == 0) tape.identity = file.first;
        lastWasFile_ = true;
    }

private:
    bool lastWasFile_ = false;
    bool lastWasFileBefore_ = false;  // before the member given last
};

// What the directory knew of a tape file the tape still holds as it was,
// and of its members: when its archive was written and their digests.
// Both hold their tape files and members in tape order.
void keepWhatWasKnown(const DirectoryTape& known, DirectoryTape& fresh) {
    std::set<std::pair<int, long>> same;
    for (DirectoryFile& f : fresh.files) {
        const DirectoryFile* was = known.fileAt(f.volume, f.file);
        if (!was || was->records != f.records || (was->first.length > 0 && was->first != f.first)) continue;
        f.written = was->written;
        same.emplace(f.volume, f.file);
    }
    auto old = known.members.begin();
    for (DirectoryMember& m : fresh.members) {
        while (old != known.members.end() && old->place < m.place) ++old;
        // A compressed tape file's members share one place: by name there.
        for (auto at = old; at != known.members.end() && at->place == m.place; ++at) {
            if (at->name != m.name) continue;
            if (same.count({m.place.volume, m.place.file}) && at->type == m.type && at->size == m.size &&
                at->mtime == m.mtime) {
                m.hasDigest = at->hasDigest;
                m.digest = at->digest;
            }
            break;
        }
    }
}

}  // namespace

void listArchives(TarRun& run) {
    Lister lister(run);
    const std::string& word = run.options.tapeDirectoryFile;
    if (word.empty()) {
        scanTape(run, lister);
        if (!run.report.failed()) lister.finish();
        return;
    }
    Operand path;
    std::string why;
    if (!resolveOperand(word, path, why)) {
        run.report.fatal(word + ": " + why);
        return;
    }
    Rebuild rebuild;
    bool whole = scanTape(run, lister, &rebuild);
    if (run.report.failed() || !whole) {
        run.report.note("the tape directory " + word + " is left as it was: the tape was not read to its end");
        return;
    }
    lister.finish();
    // The other tapes it knows are kept; this one's lines are made anew.
    TapeDirectory directory;
    bool exists = false;
    if (!loadDirectory(path.host, directory, exists, why)) {
        if (exists)
            run.report.note("the tape directory " + word + " cannot be read (" + why +
                            "): it is made anew, with this tape alone");
        directory = TapeDirectory{};
    }
    DirectoryTape& fresh = rebuild.tape;
    fresh.name = run.env.devicePath();
    DirectoryTape* known = directory.tapeFor(fresh.identity);
    // The tape as the file knew it already: nothing to write.
    bool asRead = false;
    if (known) {
        keepWhatWasKnown(*known, fresh);
        asRead = *known == fresh;
        *known = std::move(fresh);
    } else {
        directory.tapes.push_back(std::move(fresh));
    }
    const DirectoryTape& made = known ? *known : directory.tapes.back();
    const size_t members = made.members.size(), files = made.files.size();
    if (!saveDirectory(path.host, directory, why, asRead)) {
        run.report.fatal("cannot write the tape directory " + word + ": " + why);
        return;
    }
    run.report.note("tape directory " + word + " made from the tape: " + std::to_string(members) +
                    (members == 1 ? " member in " : " members in ") + std::to_string(files) +
                    (files == 1 ? " tape file" : " tape files"));
}

}  // namespace kit::tar
