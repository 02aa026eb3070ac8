// --find: every copy of the selected names that the tape directory files
// know, on every tape they know, newest archive first, so that the user
// knows which tape to mount; no tape is read.
#include <algorithm>
#include <map>

#include "kit/common/printable.h"
#include "kit/tar/files/tape_directory.h"
#include "kit/tar/operations.h"
#include "kit/tar/output/date_text.h"
#include "kit/tar/tape_scan.h"

namespace kit::tar {

namespace {

// Loads the tape directory files, makes a Copy of each selected member, sorts the copies and
// prints a line for each, then a line for each tape that holds one. Copies and wordOf only point
// into the loaded directories, which must stay unchanged until the last line is out. A file that
// cannot be read is reported and passed over, and the search goes on with the others.
struct Copy {
    int64_t written;  // -1: not known
    const DirectoryTape* tape;
    const DirectoryMember* member;
};

// Newest first; copies of archives of no known date last; then by name,
// and the later copy first.
bool newer(const Copy& a, const Copy& b) {
    // An unknown date is -1, below any known one, so descending order puts it last.
    if (a.written != b.written) return a.written > b.written;
    if (a.member->name != b.member->name) return a.member->name < b.member->name;
    if (a.tape != b.tape) return a.tape < b.tape;
    return b.member->place < a.member->place;
}

std::string placeOf(const TapePlace& p) {
    return p.volume > 1 ? "volume " + std::to_string(p.volume) + " file " + std::to_string(p.file)
                        : "file " + std::to_string(p.file);
}

std::string padded(std::string text, size_t width, bool right = false) {
    // Text wider than its column is left whole: it pushes the rest of the line to the right, but
    // nothing is cut.
    if (text.size() < width) text.insert(right ? 0 : text.size(), width - text.size(), ' ');
    return text;
}

// "tape 0123456789abcdef: /home/me/tape.tap (C:\TAR_TAPE.DIR), 3 archives
// from 2026-01-02 03:04 to 2026-01-09 03:04"
std::string tapeLine(const DirectoryTape& tape, const std::string& word) {
    int64_t first = -1, last = -1;
    size_t archives = 0;
    for (const DirectoryFile& f : tape.files) {
        // An archive over three volumes has continues set on its first two files, so only the last
        // is counted and it makes one archive.
        if (f.continues) continue;
        ++archives;
        if (f.written < 0) continue;
        if (first < 0 || f.written < first) first = f.written;
        last = std::max(last, f.written);
    }
    std::string text = tapeText(tape.identity) + ": " +
                       (tape.name.empty() ? "(its TAPE not known)" : printable(tape.name)) + " (" + word + "), " +
                       std::to_string(archives) + (archives == 1 ? " archive" : " archives");
    if (first >= 0) text += " written " + (first == last ? dateText(first) : dateText(first) + " to " + dateText(last));
    return text;
}

}  // namespace

void findCopies(const TarOptions& options, const Selection& selection, Report& report) {
    std::vector<TapeDirectory> directories(options.tapeDirectoryFiles.size());
    std::vector<Copy> copies;
    std::map<const DirectoryTape*, const std::string*> wordOf;
    // This test has the name alone; selects below decides, knowing also whether the member is a
    // directory.
    auto keep = [&selection](std::string_view name) { return selection.mayTake(name); };
    SplitName name;
    for (size_t i = 0; i < directories.size(); ++i) {
        const std::string& word = options.tapeDirectoryFiles[i];
        Operand path;
        std::string why;
        bool exists = false;
        if (!resolveOperand(word, path, why) || !loadDirectory(path.host, directories[i], exists, why, keep)) {
            report.skipped(word, "the tape directory cannot be read: " + why);
            continue;
        }
        for (const std::string& note : directories[i].notes) report.note("the tape directory " + word + ": " + note);
        for (const DirectoryTape& tape : directories[i].tapes) {
            wordOf[&tape] = &word;
            size_t at = 0;
            for (const DirectoryMember& m : tape.members) {
                splitName(m.name, name);
                if (!selection.selects(name, m.type == 'd')) continue;
                // Members come in tape order, so at only moves forward, and one pass over the
                // files serves all members of the tape.
                while (at + 1 < tape.files.size() &&
                       (tape.files[at].volume != m.place.volume || tape.files[at].file != m.place.file))
                    ++at;
                copies.push_back(Copy{tape.files[at].written, &tape, &m});
            }
        }
    }
    std::sort(copies.begin(), copies.end(), newer);
    std::vector<const DirectoryTape*> tapes;
    for (const Copy& c : copies) {
        const DirectoryMember& m = *c.member;
        std::string date = c.written >= 0 ? dateText(c.written) : "(date not known)";
        // 16 columns hold a date such as 2026-01-02 03:04 and also "(date not known)"; 21 hold
        // "tape " and sixteen digits.
        report.line(padded(date, 16) + "  " + padded(tapeText(c.tape->identity), 21) + "  " +
                    padded(placeOf(m.place), 16) + padded(std::to_string(m.size), 12, true) + "  " + printable(m.name));
        // Tapes are kept in the order of their first copy, so the one with the newest copy is
        // listed first.
        if (std::find(tapes.begin(), tapes.end(), c.tape) == tapes.end()) tapes.push_back(c.tape);
    }
    for (const DirectoryTape* tape : tapes) report.line(tapeLine(*tape, *wordOf[tape]));
    for (const std::string& word : selection.notFound()) report.skipped(word, "not in the tape directories");
}

}  // namespace kit::tar
