// The tape directory's text form, read and written.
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
#include "kit/tar/files/quoted_text.h"
#include "kit/media/tape_state.h"

namespace kit::tar {

namespace {

// Turns the directory of a tape into lines of text and back, and keeps that text in a file. For
// writing, the head, the member lines and the end line are put together either from a whole
// TapeDirectory or by DirectoryText as the members come by. For reading, DirectoryParser takes one
// line at a time, from text in memory or from a file read in pieces, and stops at the first line
// that breaks the order. The counts in the end line show whether the text is whole.
constexpr std::string_view kHeader = "KOVRANEX-TAPE-DIRECTORY 1";

// Into the line being made at p: the number and a blank after it.
char* putNumber(char* p, int64_t n) {
    // The longest int64_t, the lowest negative one, takes 20 characters, so the conversion always
    // fits and its error is not looked at. With the blank a number needs up to 21 bytes, which the
    // callers' buffers allow for.
    p = std::to_chars(p, p + 20, n).ptr;
    *p = ' ';
    return p + 1;
}

// Every negative number becomes "-", which numberOrDash() reads back as -1.
char* putNumberOrDash(char* p, int64_t n) {
    if (n >= 0) return putNumber(p, n);
    *p++ = '-';
    *p = ' ';
    return p + 1;
}

void appendNumber(std::string& out, int64_t n) {
    char text[24];
    out.append(text, putNumber(text, n));
}

void appendHex(std::string& out, uint64_t n) {
    // A 64-bit number has at most 16 hexadecimal digits.
    char text[17];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n, 16);
    out.append(text, end);
    out += ' ';
}

// One member line, its numbers made in one piece and the name quoted after.
void appendMember(std::string& out, const TapePlace& place, char type, int64_t size, int64_t mtime,
                  std::string_view name) {
    // Room for "member ", six numbers of up to 21 bytes with their blanks, and the type with its
    // blank. A line reads like: member 1 0 12 512 f 2048 86400, then the quoted name.
    char text[7 + 6 * 21 + 2];
    char* p = std::copy_n("member ", 7, text);
    p = putNumber(p, place.volume);
    p = putNumber(p, place.file);
    // Without a record the offset means nothing, so both are written as dashes; parseMember()
    // refuses a line that has only one of them.
    if (place.record < 0) {
        p = std::copy_n("- - ", 4, p);
    } else {
        p = putNumber(p, place.record);
        p = putNumber(p, place.offset);
    }
    *p++ = type;
    *p++ = ' ';
    p = putNumber(p, size);
    p = putNumber(p, mtime);
    out.append(text, p);
    appendQuoted(out, name);
    out += '\n';
}

// The lines before the members: the header, the identity, the tape files.
std::string directoryHead(const RecordDigest& identity, const std::vector<DirectoryFile>& files) {
    std::string out;
    out.reserve(64 + files.size() * 40);
    out += kHeader;
    out += '\n';
    // A length of 0 stands for no record, so the line is left out and the parser keeps its default
    // identity. It would refuse a length of 0.
    if (identity.length > 0) {
        out += "identity ";
        appendHex(out, identity.digest);
        appendNumber(out, static_cast<int64_t>(identity.length));
        // Overwrites the blank that appendNumber() left at the end.
        out.back() = '\n';
    }
    for (const DirectoryFile& f : files) {
        char text[5 + 4 * 21];
        char* p = std::copy_n("file ", 5, text);
        p = putNumber(p, f.volume);
        p = putNumber(p, f.file);
        p = putNumberOrDash(p, f.records);
        p = putNumberOrDash(p, f.locator);
        out.append(text, p);
        out += f.compressed ? "compressed\n" : "plain\n";
    }
    return out;
}

void appendEnd(std::string& out, size_t files, size_t members) {
    out += "end ";
    appendNumber(out, static_cast<int64_t>(files));
    appendNumber(out, static_cast<int64_t>(members));
    out.back() = '\n';
}

// The blank-separated words of a line, taken one by one.
class Fields {
public:
    explicit Fields(std::string_view line) : line_(line) {}

    // Exactly one blank is taken after a word. Two in a row therefore give an empty word, which
    // number() refuses, and so does a line that ends too early.
    std::string_view word() {
        size_t end = line_.find(' ', at_);
        if (end == std::string_view::npos) end = line_.size();
        std::string_view w = line_.substr(at_, end - at_);
        at_ = end < line_.size() ? end + 1 : end;
        return w;
    }
    // Takes the whole next word as a number no smaller than least. T is deduced from both
    // arguments, so the bound must have the field's own type, as 0L for a long. out may be changed
    // even when the result is false.
    template <typename T>
    bool number(T& out, T least, int base = 10) {
        std::string_view w = word();
        if (w.empty()) return false;
        // Up to 18 digits cannot overflow value, so one comparison with the largest T is enough:
        // 4294967296 read into an int is refused there. Longer words, negative ones and other
        // bases go to from_chars, which reports a number out of range.
        if (base == 10 && w.size() < 19 && w[0] != '-') {
            // Short decimal numbers, the most of them, without from_chars.
            uint64_t value = 0;
            for (char c : w) {
                if (c < '0' || c > '9') return false;
                value = value * 10 + static_cast<uint64_t>(c - '0');
            }
            if (value > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
            out = static_cast<T>(value);
            return out >= least;
        }
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out, base);
        return ec == std::errc() && end == w.data() + w.size() && out >= least;
    }
    // A number, or "-" for -1.
    template <typename T>
    bool numberOrDash(T& out) {
        // The dash must stand alone: "-5" goes on to number() and is refused for being below 0.
        if (line_.substr(at_, 2) == "- " || line_.substr(at_) == "-") {
            word();
            out = -1;
            return true;
        }
        return number(out, T{0});
    }
    bool quoted(std::string& out) { return readQuoted(line_, at_, out); }
    bool done() const { return at_ == line_.size(); }

private:
    std::string_view line_;
    size_t at_ = 0;
};

bool parseFile(Fields& f, DirectoryFile& out) {
    std::string_view kind;
    if (!f.number(out.volume, 1) || !f.number(out.file, 0L) || !f.numberOrDash(out.records) ||
        !f.numberOrDash(out.locator))
        return false;
    kind = f.word();
    if (kind != "plain" && kind != "compressed") return false;
    out.compressed = kind == "compressed";
    return f.done();
}

bool parseMember(Fields& f, DirectoryMember& out) {
    if (!f.number(out.place.volume, 1) || !f.number(out.place.file, 0L) || !f.numberOrDash(out.place.record) ||
        !f.numberOrDash(out.place.offset))
        return false;
    // A dash was read as -1, so this demands that record and offset are both known or both
    // unknown.
    if ((out.place.record < 0) != (out.place.offset < 0)) return false;
    std::string_view type = f.word();
    if (type.size() != 1 || std::string_view("fdlhcbps?").find(type[0]) == std::string_view::npos) return false;
    out.type = type[0];
    // Times before 1970 are negative, so any int64_t will do for mtime. The fields are read in the
    // order of the line, and the first that fails ends the check.
    return f.number(out.size, int64_t{0}) && f.number(out.mtime, INT64_MIN) && f.quoted(out.name) &&
           !out.name.empty() && f.done();
}

// Compares the tape files only; the record and the offset within them play no part.
bool before(const TapePlace& a, int volume, long file) {
    return a.volume < volume || (a.volume == volume && a.file < file);
}

}  // namespace

const DirectoryFile* TapeDirectory::fileAt(int volume, long file) const {
    for (const DirectoryFile& f : files)
        if (f.volume == volume && f.file == file) return &f;
    return nullptr;
}

// Drops the given tape file and all that follow it, later volumes included: dropFrom(1, 2) keeps
// file 1 of volume 1 and drops file 2 of volume 1 and file 0 of volume 2. The identity stays as it
// is. True when anything was dropped.
bool TapeDirectory::dropFrom(int volume, long file) {
    size_t had = files.size() + members.size();
    std::erase_if(files, [&](const DirectoryFile& f) { return !before(TapePlace{f.volume, f.file}, volume, file); });
    std::erase_if(members, [&](const DirectoryMember& m) { return !before(m.place, volume, file); });
    return files.size() + members.size() != had;
}

char memberType(archive_entry* entry) {
    // Asked first, because the entry of a hard link can have a file type as well and would then be
    // taken for a plain file.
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

namespace {

// What the directory keeps of a member read; name points into entry.
struct EntryFields {
    char type;
    int64_t size;
    int64_t mtime;
    std::string_view name;
};

EntryFields fieldsOf(archive_entry* entry) {
    // The name belongs to the entry, so the result must be used before the entry is changed or
    // freed. A size that is not set counts as 0.
    const char* name = archive_entry_pathname(entry);
    return EntryFields{memberType(entry), archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0,
                       archive_entry_mtime(entry), name ? name : ""};
}

}  // namespace

DirectoryMember directoryMember(archive_entry* entry, const TapePlace& place) {
    EntryFields f = fieldsOf(entry);
    // The name is copied here, so the member may outlive the entry.
    return DirectoryMember{place, f.type, f.size, f.mtime, std::string(f.name)};
}

void DirectoryText::member(archive_entry* entry, const TapePlace& place) {
    // Room for some 50,000 lines at once: the pages not written to cost
    // nothing, and none is copied as the text grows.
    if (members_ == 0) lines_.reserve(4 << 20);
    EntryFields f = fieldsOf(entry);
    appendMember(lines_, place, f.type, f.size, f.mtime, f.name);
    ++members_;
}

// The head goes in front only now, so that the identity and the tape files may be filled in while
// members are still being added. Afterwards the lines, the count and the files are empty again for
// another text, but identity keeps its value.
std::string DirectoryText::finish() {
    std::string out = std::move(lines_);
    out.insert(0, directoryHead(identity, files_));
    appendEnd(out, files_.size(), members_);
    lines_.clear();
    members_ = 0;
    files_.clear();
    return out;
}

// Slashes at the end do not count, so that "a/" and "a" are the same name. One character is always
// left, which keeps "/" from becoming empty.
bool sameName(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
    while (b.size() > 1 && b.back() == '/') b.remove_suffix(1);
    return a == b;
}

std::string formatDirectory(const TapeDirectory& directory) {
    std::string out = directoryHead(directory.identity, directory.files);
    out.reserve(out.size() + directory.members.size() * 80 + 32);
    for (const DirectoryMember& m : directory.members) appendMember(out, m.place, m.type, m.size, m.mtime, m.name);
    appendEnd(out, directory.files.size(), directory.members.size());
    return out;
}

namespace {

// The lines one after another, checked as they come: files before members,
// members in tape order and in a listed tape file, the end line's counts.
// Only the members keep() wants are stored.
class DirectoryParser {
public:
    // Empties out at once: after a failure it holds what was read up to the bad line, not what it
    // held before. The filter is kept by reference and must outlive the parser.
    DirectoryParser(TapeDirectory& out, const MemberFilter& keep) : out_(out), keep_(keep) { out_ = TapeDirectory{}; }

    bool line(std::string_view line) {
        ++number_;
        if (number_ == 1) return line == kHeader || bad("not a KOVRANEX tape directory of version 1");
        if (ended_) return bad("lines after the end line");
        Fields f(line);
        std::string_view kind = f.word();
        if (kind == "member") {
            if (!parseMember(f, member_)) return bad("not a member line");
            // Only a step backwards is refused. Members at an equal place pass, as happens when a
            // tape file's records are not known and its members all have dashes.
            if (members_ > 0 && member_.place < last_) return bad("members out of tape order");
            if (!inListedFile(member_.place)) return bad("a member in a tape file that has no file line");
            last_ = member_.place;
            // Counts the members the filter leaves out as well, since the end line counts them
            // all.
            ++members_;
            if (!keep_ || keep_(member_.name)) out_.members.push_back(member_);
        } else if (kind == "file") {
            DirectoryFile file;
            if (!parseFile(f, file)) return bad("not a tape file line");
            if (members_ > 0) return bad("a tape file line after the members");
            // Each tape file must come strictly after the one before, so a repeated file line is
            // refused too. inListedFile() relies on this order.
            if (!out_.files.empty() &&
                !(TapePlace{out_.files.back().volume, out_.files.back().file} < TapePlace{file.volume, file.file}))
                return bad("tape files out of tape order");
            out_.files.push_back(file);
        } else if (kind == "identity") {
            if (!f.number(out_.identity.digest, uint64_t{0}, 16) || !f.number(out_.identity.length, size_t{1}) ||
                !f.done())
                return bad("not an identity line");
        } else if (kind == "end") {
            size_t files = 0, members = 0;
            if (!f.number(files, size_t{0}) || !f.number(members, size_t{0}) || !f.done())
                return bad("not an end line");
            if (files != out_.files.size() || members != members_)
                return bad("the counts of the end line differ from the lines before it: the file is incomplete");
            ended_ = true;
        } else {
            return bad("a line of no known kind");
        }
        return true;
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

private:
    bool bad(const char* what) {
        why_ = "line " + std::to_string(number_) + ": " + what;
        return false;
    }
    bool inListedFile(const TapePlace& p) {
        // Members come in tape order, so the tape file they lie in only
        // moves on.
        while (fileAt_ < out_.files.size() &&
               TapePlace{out_.files[fileAt_].volume, out_.files[fileAt_].file} < TapePlace{p.volume, p.file})
            ++fileAt_;
        // The loop stops at the first file that is not before the member's own. With files 0 and 2
        // listed, a member in file 1 stops at file 2 and is refused.
        return fileAt_ < out_.files.size() && out_.files[fileAt_].volume == p.volume &&
               out_.files[fileAt_].file == p.file;
    }

    TapeDirectory& out_;
    const MemberFilter& keep_;
    DirectoryMember member_;  // the line being read, its name's room kept
    TapePlace last_;
    size_t members_ = 0;
    size_t fileAt_ = 0;
    size_t number_ = 0;
    bool ended_ = false;
    std::string why_;
};

}  // namespace

bool parseDirectory(std::string_view text, TapeDirectory& out, std::string& why, const MemberFilter& keep) {
    DirectoryParser parser(out, keep);
    // The number of newlines is slightly more than the number of members, so the vector never
    // grows while reading. With a filter few may be kept, and no room is set aside.
    if (!keep) out.members.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // Every line must end in a newline, the end line too, so a text that lost only its last
        // byte is refused.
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

bool loadDirectory(const std::string& hostPath, TapeDirectory& out, bool& exists, std::string& why,
                   const MemberFilter& keep) {
    // Read in pieces and taken line by line, so that a large directory of
    // which a few members are wanted costs little memory.
    exists = true;
    // O_NONBLOCK keeps the opening of a FIFO from waiting for a writer, and O_NOFOLLOW refuses a
    // symbolic link as the last part of the path. The check of the file type then turns away
    // whatever else is not a regular file.
    Fd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // exists is false only when the open failed with ENOENT, so that a caller can tell a
        // missing directory from one that cannot be read.
        exists = fd.ok() || errno != ENOENT;
        why = !exists ? "there is none" : !fd.ok() ? std::strerror(errno) : "it is no regular file";
        return false;
    }
    DirectoryParser parser(out, keep);
    std::vector<char> buffer(1 << 16);
    size_t held = 0;
    for (;;) {
        // The lines already taken were moved out, so a full buffer holds the start of one single
        // line. Without more room the read would ask for 0 bytes, and its result would look like
        // the end of the file.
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
            // The view points into the buffer and is good only for this call; the parser copies
            // what it keeps.
            if (!parser.line(std::string_view(buffer.data() + at, end - at))) {
                why = parser.why();
                return false;
            }
            at = end + 1;
        }
        // The unfinished line moves to the front, and the next read continues it. If 65536 bytes
        // are held and the last newline is at 65000, at is 65001 and 535 bytes are moved.
        std::memmove(buffer.data(), buffer.data() + at, held - at);
        held -= at;
    }
    // Bytes still held are a line without its newline. cut() always returns false, so they make
    // the load fail with its reason before finish() is asked.
    if ((held > 0 && !parser.cut()) || !parser.finish()) {
        why = parser.why();
        return false;
    }
    return true;
}

bool saveDirectory(const std::string& hostPath, const TapeDirectory& directory, std::string& why) {
    return saveDirectoryText(hostPath, formatDirectory(directory), why);
}

namespace {

// The directory part of a path: "." for "a", "/" for "/a" and "/x" for "/x/a".
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True when the regular file at hostPath holds text already, byte for
// byte, and it and its directory entry are synced: a list of a tape whose
// directory is up to date then writes nothing.
bool holdsAlready(const std::string& hostPath, const std::string& text) {
    Fd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    // A different size settles the matter without reading the file.
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) != text.size())
        return false;
    // One byte more than the text, so that an empty text does not lead to a read of 0 bytes.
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
        // The length is compared first, which keeps memcmp within the text if the file has grown
        // since fstat. at never passes the text's size, so the subtraction cannot wrap.
        if (got > text.size() - at || std::memcmp(buffer.data(), text.data() + at, got) != 0) return false;
        at += got;
    }
    // Equal bytes may still be only in the system's cache. If either sync fails the answer is
    // false, and the caller writes the file anew.
    if (fsync(fd.get()) != 0) return false;
    Fd dir(::open(directoryOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.ok() && fsync(dir.get()) == 0;
}

}  // namespace

bool saveDirectoryText(const std::string& hostPath, const std::string& text, std::string& why) {
    if (holdsAlready(hostPath, text)) return true;
    // The result is itself an error number, 0 for success, so the reason comes from e and not from
    // errno.
    if (int e = kit::replaceFile(hostPath, text); e != 0) {
        why = std::strerror(e);
        return false;
    }
    return true;
}

}  // namespace kit::tar
