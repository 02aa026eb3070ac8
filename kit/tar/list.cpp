// -t: every selected member of every archive, with its tape file, in the
// plain or the long (-v) layout, after its place on the tape with -R.
#include <time.h>

#include "kit/common/printable.h"
#include "kit/tar/files/tape_directory.h"
#include "kit/tar/operations.h"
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

std::string timeText(time_t when) {
    struct tm parts;
    char text[32] = "?";
    if (localtime_r(&when, &parts)) strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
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

    void member(archive*, archive_entry* entry, const SplitName&, const TapePlace& place) override {
        text_.clear();
        if (run_.options.recordNumbers) text_ += placeText(place);
        if (run_.options.verbose) text_ += longColumns(entry);
        appendPrintable(text_, memberName(entry));
        std::string& text = text_;
        if (run_.options.verbose) {
            if (const char* target = archive_entry_hardlink(entry))
                text += " link to " + printable(target);
            else if (archive_entry_filetype(entry) == AE_IFLNK && archive_entry_symlink(entry))
                text += " -> " + printable(archive_entry_symlink(entry));
        }
        run_.report.line(text);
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
               timeText(archive_entry_mtime(entry)) + " ";
    }

    TarRun& run_;
    std::string text_;  // the line being made, its room kept
    size_t width_ = 19;
    long members_ = 0;
    long archives_ = 0;
};

// What the full read saw, as the tape directory's text.
class Rebuild : public ScanObserver {
public:
    DirectoryText text;

    void member(archive_entry* entry, const TapePlace& place) override { text.member(entry, place); }
    void tapeFile(const TapeFileSeen& file, bool compressed) override {
        text.file(DirectoryFile{file.volume, file.file, file.records, file.locator, compressed});
        if (file.volume == 1 && file.file == 0) text.identity = file.first;
    }
};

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
    const size_t members = rebuild.text.members(), files = rebuild.text.files();
    if (!saveDirectoryText(path.host, rebuild.text.finish(), why)) {
        run.report.fatal("cannot write the tape directory " + word + ": " + why);
        return;
    }
    run.report.note("tape directory " + word + " made from the tape: " + std::to_string(members) +
                    (members == 1 ? " member in " : " members in ") + std::to_string(files) +
                    (files == 1 ? " tape file" : " tape files"));
}

}  // namespace kit::tar
