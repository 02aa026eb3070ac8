// The tape directory's text form, read (both versions) and written.
#include "kit/tar/files/tape_directory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/common/fd.h"
#include "kit/common/files.h"
#include "kit/tar/files/quoted_text.h"

namespace kit::tar {

namespace {

// Keeps a catalogue of tapes as checked text lines and moves it between memory and disk. Writing
// makes the member lines of a tape file first, since their SHA-256 stands in the file line before
// them, and ends with counts. Reading gives one line at a time to a parser; in version 2 the next
// file, tape or end line closes the tape file before it, where a digest that differs drops that
// archive, while a malformed line fails the whole read. Loading also remembers the file's stat
// values, so that a save with nothing changed can skip the rewrite.
constexpr std::string_view kHeader1 = "KOVRANEX-TAPE-DIRECTORY 1";
constexpr std::string_view kHeader2 = "KOVRANEX-TAPE-DIRECTORY 2";

// Into the line being made at p: the number and a blank after it.
char* putNumber(char* p, int64_t n) {
    // Twenty characters hold the longest int64_t, the minus sign and 19 digits of its least value;
    // with the blank a number takes at most 21, the figure the line buffers below count with.
    p = std::to_chars(p, p + 20, n).ptr;
    *p = ' ';
    return p + 1;
}

char* putNumberOrDash(char* p, int64_t n) {
    if (n >= 0) return putNumber(p, n);
    *p++ = '-';
    *p = ' ';
    return p + 1;
}

// The digest and length of a record, or "- -".
char* putRecordDigest(char* p, const RecordDigest& d) {
    // Length 0 marks a record that is not known, whatever its digest says; two dashes keep the
    // number of words in the line the same.
    if (d.length == 0) return std::copy_n("- - ", 4, p);
    p = std::to_chars(p, p + 16, d.digest, 16).ptr;
    *p++ = ' ';
    return putNumber(p, static_cast<int64_t>(d.length));
}

void appendNumber(std::string& out, int64_t n) {
    char text[24];
    out.append(text, putNumber(text, n));
}

bool before(const TapePlace& a, int volume, long file) {
    return a.volume < volume || (a.volume == volume && a.file < file);
}

// Record and offset are the same for every tape file, so comparing two such places compares volume
// and file alone.
TapePlace startOf(const DirectoryFile& f) { return TapePlace{f.volume, f.file, -1, 0}; }

// One member line, its numbers made in one piece and the name quoted after.
void appendMember(std::string& out, const DirectoryMember& m) {
    // Six numbers of up to 21 characters with their blanks, the word member, and the type with its
    // blank; the name has no limit and so goes straight to out.
    char text[7 + 6 * 21 + 2];
    char* p = std::copy_n("member ", 7, text);
    p = putNumber(p, m.place.volume);
    p = putNumber(p, m.place.file);
    if (m.place.record < 0) {
        p = std::copy_n("- - ", 4, p);
    } else {
        p = putNumber(p, m.place.record);
        p = putNumber(p, m.place.offset);
    }
    *p++ = m.type;
    *p++ = ' ';
    p = putNumber(p, m.size);
    p = putNumber(p, m.mtime);
    out.append(text, p);
    if (m.hasDigest)
        appendDigestText(out, m.digest);
    else
        out += '-';
    out += ' ';
    appendQuoted(out, m.name);
    out += '\n';
}

void appendFile(std::string& out, const DirectoryFile& f, const ContentDigest& list) {
    char text[5 + 4 * 21 + 11 + 17 + 21 + 21];
    char* p = std::copy_n("file ", 5, text);
    p = putNumber(p, f.volume);
    p = putNumber(p, f.file);
    p = putNumberOrDash(p, f.records);
    p = putNumberOrDash(p, f.locator);
    const char* kind = f.compressed ? "compressed " : f.continues ? "continued " : "plain ";
    p = std::copy(kind, kind + std::strlen(kind), p);
    p = putRecordDigest(p, f.first);
    p = putNumberOrDash(p, f.written);
    out.append(text, p);
    appendDigestText(out, list);
    out += '\n';
}

}  // namespace

std::string tapeText(const RecordDigest& identity) {
    if (identity.length == 0) return "a tape without a first record";
    char text[17];
    return "tape " + std::string(text, std::to_chars(text, text + sizeof text, identity.digest, 16).ptr);
}

const DirectoryFile* DirectoryTape::fileAt(int volume, long file) const {
    for (const DirectoryFile& f : files)
        if (f.volume == volume && f.file == file) return &f;
    return nullptr;
}

// Files go first, since members are then kept by whether fileAt() still finds their file. With
// files (1,0), (1,1) continued and (2,0), a drop from (2,0) also takes (1,1), leaving only (1,0)
// and its members.
bool DirectoryTape::dropFrom(int volume, long file) {
    size_t had = files.size() + members.size();
    std::erase_if(files, [&](const DirectoryFile& f) { return !before(startOf(f), volume, file); });
    // An archive whose part there is gone is no longer whole on the tape.
    while (!files.empty() && files.back().continues) files.pop_back();
    std::erase_if(members, [&](const DirectoryMember& m) { return !fileAt(m.place.volume, m.place.file); });
    return files.size() + members.size() != had;
}

// All tapes are tried for the exact identity before any tape without one, so a tape that is listed
// by its identity is not taken for the version 1 one that stands for whatever is in the drive.
const DirectoryTape* TapeDirectory::tapeFor(const RecordDigest& identity) const {
    for (const DirectoryTape& t : tapes)
        if (!t.anyTape && t.identity == identity) return &t;
    for (const DirectoryTape& t : tapes)
        if (t.anyTape) return &t;
    return nullptr;
}

DirectoryTape* TapeDirectory::tapeFor(const RecordDigest& identity) {
    return const_cast<DirectoryTape*>(static_cast<const TapeDirectory&>(*this).tapeFor(identity));
}

char memberType(archive_entry* entry) {
    // Asked first: a hard link's entry can carry a file type as well, and the switch would then
    // call it f.
    if (archive_entry_hardlink(entry)) return 'h';
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG: return 'f';
    case AE_IFDIR: return 'd';
    case AE_IFLNK: return 'l';
    case AE_IFCHR: return 'c';
    case AE_IFBLK: return 'b';
    case AE_IFIFO: return 'p';
    case AE_IFSOCK: return 's';
    default: return '?';
    }
}

// A size that is not set becomes 0, and a null name an empty one, since a std::string must not be
// assigned a null pointer; hasDigest stays false.
DirectoryMember directoryMember(archive_entry* entry, const TapePlace& place) {
    const char* name = archive_entry_pathname(entry);
    DirectoryMember m;
    m.place = place;
    m.type = memberType(entry);
    m.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    m.mtime = archive_entry_mtime(entry);
    m.name = name ? name : "";
    return m;
}

// Slashes are taken off until one character is left, so dir// equals dir, while / keeps its own
// and does not become the empty name.
bool sameName(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
    while (b.size() > 1 && b.back() == '/') b.remove_suffix(1);
    return a == b;
}

// Files and members of each tape must be in tape order: one index runs through the members
// alongside the files, and a member behind its file would be passed over. The end line counts what
// is written, not what the tapes hold, because the parser compares it with the lines it meets.
std::string formatDirectory(const TapeDirectory& directory) {
    std::string out;
    size_t members = 0, files = 0, tapes = 0;
    for (const DirectoryTape& t : directory.tapes) members += t.members.size();
    out.reserve(64 + members * 150);
    members = 0;
    out += kHeader2;
    out += '\n';
    std::string lines;
    for (const DirectoryTape& t : directory.tapes) {
        if (t.files.empty()) continue;
        ++tapes;
        char text[5 + 17 + 21];
        char* p = std::copy_n("tape ", 5, text);
        p = putRecordDigest(p, t.identity);
        out.append(text, p);
        appendQuoted(out, t.name);
        out += '\n';
        size_t at = 0;
        for (const DirectoryFile& f : t.files) {
            // Members of tape files it does not list are never written.
            while (at < t.members.size() && before(t.members[at].place, f.volume, f.file)) ++at;
            // Made apart from out because the file line, which comes before them, holds their
            // digest.
            lines.clear();
            for (;
                 at < t.members.size() && t.members[at].place.volume == f.volume && t.members[at].place.file == f.file;
                 ++at) {
                appendMember(lines, t.members[at]);
                ++members;
            }
            appendFile(out, f, contentDigestOf(lines));
            out += lines;
            ++files;
        }
    }
    out += "end ";
    appendNumber(out, static_cast<int64_t>(tapes));
    appendNumber(out, static_cast<int64_t>(files));
    appendNumber(out, static_cast<int64_t>(members));
    out.back() = '\n';
    return out;
}

namespace {

// The blank-separated words of a line, taken one by one.
class Fields {
public:
    explicit Fields(std::string_view line) : line_(line) {}

    // At the end of the line, or at a second blank, the word is empty; at_ never passes the line's
    // size, which keeps the substr() calls in bounds.
    std::string_view word() {
        // Words are short: looked through here rather than by a memchr each.
        size_t end = at_;
        while (end < line_.size() && line_[end] != ' ') ++end;
        std::string_view w = line_.substr(at_, end - at_);
        at_ = end < line_.size() ? end + 1 : end;
        return w;
    }
    // False when the word is no number, does not fit T or is below least; out and at_ may have
    // changed by then, so callers give the line up.
    template <typename T>
    bool number(T& out, T least, int base = 10) {
        if (base == 10) {
            // Short decimal numbers, the most of them, read as the word is
            // passed, without from_chars.
            size_t end = at_;
            uint64_t value = 0;
            // Eighteen digits cannot overflow, as the largest such number is below 2^63. A longer
            // one stops on a digit rather than a blank and falls to from_chars below, as does a
            // word with a minus sign.
            for (; end < line_.size() && end - at_ < 18; ++end) {
                unsigned digit = static_cast<unsigned char>(line_[end]) - '0';
                if (digit > 9) break;
                value = value * 10 + digit;
            }
            if (end > at_ && (end == line_.size() || line_[end] == ' ')) {
                at_ = end < line_.size() ? end + 1 : end;
                if (value > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
                out = static_cast<T>(value);
                return out >= least;
            }
        }
        std::string_view w = word();
        if (w.empty()) return false;
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out, base);
        return ec == std::errc() && end == w.data() + w.size() && out >= least;
    }
    // A lone dash only: -5 does not match and is left in place for number(), so numberOrDash()
    // then refuses it as below 0.
    bool dash() {
        if (line_.substr(at_, 2) == "- " || line_.substr(at_) == "-") {
            word();
            return true;
        }
        return false;
    }
    // A number, or "-" for -1.
    template <typename T>
    bool numberOrDash(T& out) {
        if (dash()) {
            out = -1;
            return true;
        }
        return number(out, T{0});
    }
    // A record's digest and length, or "- -" for none.
    bool recordDigest(RecordDigest& out) {
        out = RecordDigest{};
        if (dash()) return dash();
        return number(out.digest, uint64_t{0}, 16) && number(out.length, size_t{1});
    }
    bool digest(ContentDigest& out, bool& has) {
        has = !dash();
        if (!has) {
            out = ContentDigest{};
            return true;
        }
        // Of a known length: not looked through for its blank first.
        const size_t size = 2 * out.size();
        // Takes 64 characters at once when a blank or the line's end follows; a blank among them
        // is no hexadecimal digit, so parseDigestText() refuses it.
        if (line_.size() - at_ >= size && (line_.size() - at_ == size || line_[at_ + size] == ' ')) {
            std::string_view text = line_.substr(at_, size);
            at_ = std::min(at_ + size + 1, line_.size());
            return parseDigestText(text, out);
        }
        return parseDigestText(word(), out);
    }
    bool quoted(std::string& out) { return readQuoted(line_, at_, out); }
    bool done() const { return at_ == line_.size(); }

private:
    std::string_view line_;
    size_t at_ = 0;
};

bool parsePlace(Fields& f, TapePlace& place) {
    if (!f.number(place.volume, 1) || !f.number(place.file, 0L) || !f.numberOrDash(place.record) ||
        !f.numberOrDash(place.offset))
        return false;
    return (place.record < 0) == (place.offset < 0);
}

bool parseType(Fields& f, char& out) {
    std::string_view type = f.word();
    if (type.size() != 1 || std::string_view("fdlhcbps?").find(type[0]) == std::string_view::npos) return false;
    out = type[0];
    return true;
}

// The lines one after another, checked as they come: the order of tapes,
// tape files and members, each member in the tape file before it, the
// member lines against the digest of their file line, the end line's
// counts.  Only the members keep() wants are stored.
class DirectoryParser {
public:
    // out is emptied first, so a failed read leaves what was parsed so far, never what it held
    // before. keep is held by reference and has to outlive the parser.
    DirectoryParser(TapeDirectory& out, const MemberFilter& keep) : out_(out), keep_(keep) { out_ = TapeDirectory{}; }

    bool line(std::string_view line) {
        ++number_;
        if (number_ == 1) {
            version_ = line == kHeader2 ? 2 : line == kHeader1 ? 1 : 0;
            return version_ != 0 || bad("not a KOVRANEX tape directory of version 1 or 2");
        }
        if (ended_) return bad("lines after the end line");
        Fields f(line);
        std::string_view kind = f.word();
        if (kind == "member") return member(f, line);
        if (version_ == 1) return version1(kind, f);
        if (kind == "file") return file(f);
        if (kind == "tape") return tape(f);
        if (kind == "end") return end(f);
        return bad("a line of no known kind");
    }
    // A last line without its newline.
    bool cut() {
        ++number_;
        return bad("the file is cut off in this line");
    }
    bool finish() {
        if (number_ == 0) {
            why_ = "the file is empty";
            return false;
        }
        if (!ended_) {
            why_ = "no end line after line " + std::to_string(number_) + ": the file is incomplete";
            return false;
        }
        return true;
    }
    const std::string& why() const { return why_; }
    // What was read holds the file whole: of version 2, and no member
    // passed over or tape file left out.
    bool whole() const { return version_ == 2 && !passed_ && out_.notes.empty(); }

private:
    bool bad(const char* what) {
        why_ = "line " + std::to_string(number_) + ": " + what;
        return false;
    }

    // Checks the fields, then the order and the tape file, and only then stores. A member keep()
    // turns down is counted and hashed like the others, because the end line and the file line's
    // digest cover every member line.
    bool member(Fields& f, std::string_view line) {
        DirectoryMember& m = member_;
        if (!parsePlace(f, m.place) || !parseType(f, m.type) || !f.number(m.size, int64_t{0}) ||
            !f.number(m.mtime, INT64_MIN))
            return bad("not a member line");
        if (version_ == 2 && !f.digest(m.digest, m.hasDigest)) return bad("not a member line");
        if (version_ == 1) {
            m.hasDigest = false;
            m.digest = ContentDigest{};
        }
        if (!f.quoted(m.name) || m.name.empty() || !f.done()) return bad("not a member line");
        if (!tape_) return bad("a member before any tape file line");
        // Equal places pass: members of a compressed tape file have - for record and offset and so
        // share one place. last_ is looked at only once this tape has had a member, as it may
        // still be another tape's.
        if (tapeMembers_ > 0 && m.place < last_) return bad("members out of tape order");
        if (!inListedFile(m.place)) return bad("a member in a tape file that has no file line");
        last_ = m.place;
        ++tapeMembers_;
        ++members_;
        if (version_ == 2) {
            // Hashes the line as formatDirectory() did, newline included, though line() gets it
            // without one.
            list_.update(line.data(), line.size());
            list_.update("\n", 1);
        }
        if (!keep_ || keep_(m.name))
            tape_->members.push_back(m);
        else
            passed_ = true;
        return true;
    }

    // The fields a tape file line of either version begins with: volume,
    // file, records, locator, and the word of its kind.
    static bool fileHead(Fields& f, DirectoryFile& file, std::string_view& kind) {
        if (!f.number(file.volume, 1) || !f.number(file.file, 0L) || !f.numberOrDash(file.records) ||
            !f.numberOrDash(file.locator))
            return false;
        kind = f.word();
        return true;
    }

    // The whole line is read before closeFile(), which checks the tape file before it against
    // expected_; only after that may addFile() reset the running digest and expected_ take the new
    // value.
    bool file(Fields& f) {
        if (!tape_) return bad("a tape file line before any tape line");
        DirectoryFile file;
        std::string_view kind;
        ContentDigest list;
        bool hasList = false;
        if (!fileHead(f, file, kind) || (kind != "plain" && kind != "compressed" && kind != "continued"))
            return bad("not a tape file line");
        file.compressed = kind == "compressed";
        file.continues = kind == "continued";
        if (!f.recordDigest(file.first) || !f.numberOrDash(file.written) || !f.digest(list, hasList) || !hasList ||
            !f.done())
            return bad("not a tape file line");
        if (!closeFile()) return false;
        if (!addFile(file)) return false;
        expected_ = list;
        return true;
    }

    bool tape(Fields& f) {
        DirectoryTape t;
        if (!f.recordDigest(t.identity) || !f.quoted(t.name) || !f.done()) return bad("not a tape line");
        if (!closeTape()) return false;
        for (const DirectoryTape& other : out_.tapes)
            if (other.identity == t.identity) return bad("a second tape line of one identity");
        out_.tapes.push_back(std::move(t));
        tape_ = &out_.tapes.back();
        tapeMembers_ = 0;
        fileAt_ = 0;
        return true;
    }

    // closeTape() comes before the comparison because it checks the last tape file and counts the
    // last tape. Tapes and files left out for their digest still count, as the end line counts
    // lines.
    bool end(Fields& f) {
        size_t tapes = 0, files = 0, members = 0;
        if (!f.number(tapes, size_t{0}) || !f.number(files, size_t{0}) || !f.number(members, size_t{0}) || !f.done())
            return bad("not an end line");
        if (!closeTape()) return false;
        if (tapes != tapesSeen_ || files != filesSeen_ || members != members_)
            return bad("the counts of the end line differ from the lines before it: the file is incomplete");
        ended_ = true;
        return true;
    }

    // A version 1 line other than a member line.
    bool version1(std::string_view kind, Fields& f) {
        if (kind == "file") {
            DirectoryFile file;
            std::string_view what;
            if (!fileHead(f, file, what) || (what != "plain" && what != "compressed") || !f.done())
                return bad("not a tape file line");
            file.compressed = what == "compressed";
            if (members_ > 0) return bad("a tape file line after the members");
            if (!tape_) startVersion1Tape();
            // An archive went on on the next volume where the next tape file
            // the creates wrote is there.
            if (!tape_->files.empty() && tape_->files.back().volume + 1 == file.volume && !file.compressed)
                tape_->files.back().continues = true;
            // After the mark above: with (1,3) listed and an uncompressed (2,0) read, (1,3) is now
            // continued and addFile() takes the two as one archive.
            return addFile(file);
        }
        if (kind == "identity") {
            RecordDigest identity;
            if (!f.number(identity.digest, uint64_t{0}, 16) || !f.number(identity.length, size_t{1}) || !f.done())
                return bad("not an identity line");
            if (!tape_) startVersion1Tape();
            tape_->identity = identity;
            tape_->anyTape = false;
            return true;
        }
        if (kind == "end") {
            size_t files = 0, members = 0;
            if (!f.number(files, size_t{0}) || !f.number(members, size_t{0}) || !f.done())
                return bad("not an end line");
            if (files != filesSeen_ || members != members_)
                return bad("the counts of the end line differ from the lines before it: the file is incomplete");
            ended_ = true;
            if (tape_ && tape_->files.empty()) out_.tapes.clear();
            return true;
        }
        return bad("a line of no known kind");
    }

    void startVersion1Tape() {
        out_.tapes.emplace_back();
        tape_ = &out_.tapes.back();
        tape_->anyTape = true;
        tapesSeen_ = 1;
    }

    bool addFile(const DirectoryFile& file) {
        std::vector<DirectoryFile>& files = tape_->files;
        if (!files.empty() && !(startOf(files.back()) < startOf(file))) return bad("tape files out of tape order");
        if (!files.empty() && files.back().continues && file.volume != files.back().volume + 1)
            return bad("a continued tape file not followed by one on the next volume");
        // A new archive begins unless the last file goes on here. Its starts are noted before the
        // file is added and its members read, so closeFile() can cut both lists back to them.
        if (files.empty() || !files.back().continues) {
            chainFiles_ = files.size();
            chainMembers_ = tape_->members.size();
            chainBad_ = false;
        }
        files.push_back(file);
        list_.reset();
        ++filesSeen_;
        return true;
    }

    // The member lines of the tape file just read are those its file line
    // was written with, or the archive it belongs to is left out.
    bool closeFile() {
        if (!tape_ || tape_->files.empty()) return true;
        DirectoryFile& f = tape_->files.back();
        if (list_.finish() != expected_) {
            if (!chainBad_)
                out_.notes.push_back(tapeFileText(f.volume, f.file) + " of " + tapeText(tape_->identity) +
                                     ": its member lines are not those written; it is left out");
            chainBad_ = true;
        }
        // The parts are judged together: if (1,1) continued differs and (2,0) fits, nothing goes
        // until (2,0) is closed, and then both are cut off with their members.
        if (f.continues || !chainBad_) return true;
        tape_->files.resize(chainFiles_);
        tape_->members.resize(chainMembers_);
        chainBad_ = false;
        return true;
    }

    bool closeTape() {
        if (!tape_) return true;
        // Must run before closeFile(), which can empty the list itself: here an empty list can
        // only mean that no file line came, as file() adds one after each closeFile().
        if (tape_->files.empty()) return bad("a tape line without tape files after it");
        if (tape_->files.back().continues) return bad("a continued tape file not followed by one on the next volume");
        if (!closeFile()) return false;
        // Every archive of it was left out; tape_ is the last in tapes, so pop_back() removes the
        // right one.
        if (tape_->files.empty()) out_.tapes.pop_back();
        tape_ = nullptr;
        ++tapesSeen_;
        return true;
    }

    bool inListedFile(const TapePlace& p) {
        // Members come in tape order, so the tape file they lie in only
        // moves on.
        const std::vector<DirectoryFile>& files = tape_->files;
        if (version_ == 2) {
            // Version 2 members follow their file line, so only the newest file can hold them.
            // With no file yet the subtraction wraps round, but the index is not used, as
            // files.empty() is tested first.
            fileAt_ = files.size() - 1;
            return !files.empty() && files[fileAt_].volume == p.volume && files[fileAt_].file == p.file;
        }
        while (fileAt_ < files.size() && startOf(files[fileAt_]) < TapePlace{p.volume, p.file, -1, 0}) ++fileAt_;
        return fileAt_ < files.size() && files[fileAt_].volume == p.volume && files[fileAt_].file == p.file;
    }

    TapeDirectory& out_;
    const MemberFilter& keep_;
    int version_ = 0;
    DirectoryTape* tape_ = nullptr;  // the tape whose lines are being read
    DirectoryMember member_;         // the line being read, its name's room kept
    TapePlace last_;
    size_t tapeMembers_ = 0;
    size_t members_ = 0;
    size_t fileAt_ = 0;
    size_t number_ = 0;
    size_t tapesSeen_ = 0, filesSeen_ = 0;
    ContentHasher list_;        // of the member lines of the tape file being read
    ContentDigest expected_{};  // what its file line says they make
    // The archive being read: where its tape files and members begin, and
    // whether a part of it did not fit its lines.
    size_t chainFiles_ = 0, chainMembers_ = 0;
    bool chainBad_ = false;
    bool passed_ = false;  // a member keep() did not want
    bool ended_ = false;
    std::string why_;
};

}  // namespace

// Each line has to end in a newline, so text left after the last one is reported through cut(); an
// empty text reaches finish() with no line read. On false, out may hold the tapes read up to that
// line.
bool parseDirectory(std::string_view text, TapeDirectory& out, std::string& why, const MemberFilter& keep) {
    DirectoryParser parser(out, keep);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            parser.cut();
            why = parser.why();
            return false;
        }
        if (!parser.line(text.substr(at, end - at))) {
            why = parser.why();
            return false;
        }
        at = end + 1;
    }
    if (!parser.finish()) {
        why = parser.why();
        return false;
    }
    return true;
}

namespace {

FileSeen fileSeen(const struct stat& st) {
    auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileSeen{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                    static_cast<int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// Syncs the file and its directory entry.
bool synced(const std::string& hostPath, int fd) {
    if (fsync(fd) != 0) return false;
    // The name lives in the directory, so after a crash a synced file can still be missing unless
    // the directory is synced as well.
    Fd dir(::open(kit::parentDirectory(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.ok() && fsync(dir.get()) == 0;
}

// True when the file at hostPath is still the one seen, and it is synced.
bool stillSeen(const std::string& hostPath, const FileSeen& seen) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which S_ISREG then turns down; O_NOFOLLOW
    // makes a symbolic link fail at once.
    Fd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    return fd.ok() && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && fileSeen(st) == seen &&
           synced(hostPath, fd.get());
}

}  // namespace

bool loadDirectory(const std::string& hostPath, TapeDirectory& out, bool& exists, std::string& why,
                   const MemberFilter& keep) {
    // Read in pieces and taken line by line, so that a large directory of
    // which a few members are wanted costs little memory.
    exists = true;
    Fd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Only a missing file gives exists false; one that cannot be opened for another reason
        // counts as there, so a caller can tell it from having no directory yet.
        exists = fd.ok() || errno != ENOENT;
        why = !exists ? "there is none" : !fd.ok() ? std::strerror(errno) : "it is no regular file";
        return false;
    }
    // Taken before the first read: values taken afterwards could describe bytes the parser never
    // saw, and saveDirectory() would go by them.
    const FileSeen seen = fileSeen(st);
    DirectoryParser parser(out, keep);
    std::vector<char> buffer(1 << 16);
    // The bytes at the front of buffer not yet given to the parser: the beginning of one line,
    // once the inner loop is done.
    size_t held = 0;
    for (;;) {
        // A read() with no room would return 0 and look like the end of the file; so a line of
        // 70000 bytes takes the buffer from 65536 to 131072.
        if (held == buffer.size()) buffer.resize(buffer.size() * 2);  // a line longer than the buffer
        ssize_t n = ::read(fd.get(), buffer.data() + held, buffer.size() - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        held += static_cast<size_t>(n);
        size_t at = 0;
        for (;;) {
            const void* newline = std::memchr(buffer.data() + at, '\n', held - at);
            if (!newline) break;
            size_t end = static_cast<size_t>(static_cast<const char*>(newline) - buffer.data());
            if (!parser.line(std::string_view(buffer.data() + at, end - at))) {
                why = parser.why();
                return false;
            }
            at = end + 1;
        }
        // Moves the unfinished line to the front for the next read; the two ranges may overlap,
        // hence memmove(). Views given to the parser are no longer good after this, and it keeps
        // only copies.
        std::memmove(buffer.data(), buffer.data() + at, held - at);
        held -= at;
    }
    if ((held > 0 && !parser.cut()) || !parser.finish()) {
        why = parser.why();
        return false;
    }
    // Set only for a whole read. After a filtered or partly dropped one, or one of version 1,
    // formatDirectory() would make other text than the file holds, so saveDirectory() must not
    // skip the comparison.
    if (parser.whole()) out.readFrom = seen;
    return true;
}

namespace {

// True when the regular file at hostPath holds text already, byte for
// byte, and it and its directory entry are synced: a list of a tape whose
// directory is up to date then writes nothing.
bool holdsAlready(const std::string& hostPath, const std::string& text) {
    Fd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) != text.size())
        return false;
    std::vector<char> buffer(std::min<size_t>(text.size() + 1, 1 << 16));
    for (size_t at = 0;;) {
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            if (at != text.size()) return false;
            break;
        }
        size_t got = static_cast<size_t>(n);
        // The length is compared first so that memcmp() does not run past the end of text when the
        // file has grown since fstat().
        if (got > text.size() - at || std::memcmp(buffer.data(), text.data() + at, got) != 0) return false;
        at += got;
    }
    return synced(hostPath, fd.get());
}

}  // namespace

// Three ways, the cheapest first: sync the unchanged file that was read, sync a file whose bytes
// already equal the new text, or replace it. A failed open or sync in the first two only leads on
// to the next, so an error reaches why from replaceFile() alone.
bool saveDirectory(const std::string& hostPath, const TapeDirectory& directory, std::string& why, bool asRead) {
    // Read whole and unchanged since: the file holds its text already.
    if (asRead && directory.readFrom.size >= 0 && stillSeen(hostPath, directory.readFrom)) return true;
    std::string text = formatDirectory(directory);
    if (holdsAlready(hostPath, text)) return true;
    if (int e = kit::replaceFile(hostPath, text); e != 0) {
        why = std::strerror(e);
        return false;
    }
    return true;
}

}  // namespace kit::tar
