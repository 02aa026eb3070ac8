// The tape directory's text form, read and written.
#include "tape_directory.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "quoted_text.h"
#include "tape_state.h"

namespace tar {

namespace {

constexpr std::string_view kHeader = "KOVRANEX-TAPE-DIRECTORY 1";

void appendNumber(std::string& out, int64_t n) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, end);
    out += ' ';
}

void appendHex(std::string& out, uint64_t n) {
    char text[17];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n, 16);
    out.append(text, end);
    out += ' ';
}

// The blank-separated words of a line, taken one by one.
class Fields {
public:
    explicit Fields(std::string_view line) : line_(line) {}

    std::string_view word() {
        size_t end = line_.find(' ', at_);
        if (end == std::string_view::npos) end = line_.size();
        std::string_view w = line_.substr(at_, end - at_);
        at_ = end < line_.size() ? end + 1 : end;
        return w;
    }
    template <typename T>
    bool number(T& out, T least, int base = 10) {
        std::string_view w = word();
        if (w.empty()) return false;
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out, base);
        return ec == std::errc() && end == w.data() + w.size() && out >= least;
    }
    // A number, or "-" for -1.
    template <typename T>
    bool numberOrDash(T& out) {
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
    if ((out.place.record < 0) != (out.place.offset < 0)) return false;
    std::string_view type = f.word();
    if (type.size() != 1 || std::string_view("fdlhcbps?").find(type[0]) == std::string_view::npos) return false;
    out.type = type[0];
    return f.number(out.size, int64_t{0}) && f.number(out.mtime, INT64_MIN) && f.quoted(out.name) &&
           !out.name.empty() && f.done();
}

bool before(const TapePlace& a, int volume, long file) {
    return a.volume < volume || (a.volume == volume && a.file < file);
}

}  // namespace

const DirectoryFile* TapeDirectory::fileAt(int volume, long file) const {
    for (const DirectoryFile& f : files)
        if (f.volume == volume && f.file == file) return &f;
    return nullptr;
}

bool TapeDirectory::dropFrom(int volume, long file) {
    size_t had = files.size() + members.size();
    std::erase_if(files, [&](const DirectoryFile& f) { return !before(TapePlace{f.volume, f.file}, volume, file); });
    std::erase_if(members, [&](const DirectoryMember& m) { return !before(m.place, volume, file); });
    return files.size() + members.size() != had;
}

char memberType(archive_entry* entry) {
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

DirectoryMember directoryMember(archive_entry* entry, const TapePlace& place) {
    DirectoryMember m;
    m.place = place;
    m.type = memberType(entry);
    m.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    m.mtime = archive_entry_mtime(entry);
    const char* name = archive_entry_pathname(entry);
    m.name = name ? name : "";
    return m;
}

bool sameName(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
    while (b.size() > 1 && b.back() == '/') b.remove_suffix(1);
    return a == b;
}

std::string formatDirectory(const TapeDirectory& directory) {
    std::string out;
    out.reserve(64 + directory.files.size() * 40 + directory.members.size() * 80);
    out += kHeader;
    out += '\n';
    if (directory.identity.length > 0) {
        out += "identity ";
        appendHex(out, directory.identity.digest);
        appendNumber(out, static_cast<int64_t>(directory.identity.length));
        out.back() = '\n';
    }
    for (const DirectoryFile& f : directory.files) {
        out += "file ";
        appendNumber(out, f.volume);
        appendNumber(out, f.file);
        if (f.records < 0) out += "- "; else appendNumber(out, f.records);
        if (f.locator < 0) out += "- "; else appendNumber(out, f.locator);
        out += f.compressed ? "compressed\n" : "plain\n";
    }
    for (const DirectoryMember& m : directory.members) {
        out += "member ";
        appendNumber(out, m.place.volume);
        appendNumber(out, m.place.file);
        if (m.place.record < 0) {
            out += "- - ";
        } else {
            appendNumber(out, m.place.record);
            appendNumber(out, m.place.offset);
        }
        out += m.type;
        out += ' ';
        appendNumber(out, m.size);
        appendNumber(out, m.mtime);
        appendQuoted(out, m.name);
        out += '\n';
    }
    out += "end ";
    appendNumber(out, static_cast<int64_t>(directory.files.size()));
    appendNumber(out, static_cast<int64_t>(directory.members.size()));
    out.back() = '\n';
    return out;
}

bool parseDirectory(std::string_view text, TapeDirectory& out, std::string& why) {
    out = TapeDirectory{};
    size_t lineNumber = 0;
    bool ended = false;
    auto bad = [&](const char* what) {
        why = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            ++lineNumber;
            return bad("the file is cut off in this line");
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != kHeader) return bad("not a KOVRANEX tape directory of version 1");
            continue;
        }
        if (ended) return bad("lines after the end line");
        Fields f(line);
        std::string_view kind = f.word();
        if (kind == "member") {
            DirectoryMember m;
            if (!parseMember(f, m)) return bad("not a member line");
            if (!out.members.empty() && m.place < out.members.back().place) return bad("members out of tape order");
            out.members.push_back(std::move(m));
        } else if (kind == "file") {
            DirectoryFile file;
            if (!parseFile(f, file)) return bad("not a tape file line");
            out.files.push_back(file);
        } else if (kind == "identity") {
            if (!f.number(out.identity.digest, uint64_t{0}, 16) || !f.number(out.identity.length, size_t{1}) ||
                !f.done())
                return bad("not an identity line");
        } else if (kind == "end") {
            size_t files = 0, members = 0;
            if (!f.number(files, size_t{0}) || !f.number(members, size_t{0}) || !f.done()) return bad("not an end line");
            if (files != out.files.size() || members != out.members.size())
                return bad("the counts of the end line differ from the lines before it: the file is incomplete");
            ended = true;
        } else {
            return bad("a line of no known kind");
        }
    }
    if (lineNumber == 0) {
        why = "the file is empty";
        return false;
    }
    if (!ended) {
        why = "no end line after line " + std::to_string(lineNumber) + ": the file is incomplete";
        return false;
    }
    for (const DirectoryMember& m : out.members)
        if (!out.fileAt(m.place.volume, m.place.file)) {
            why = "a member lies in tape file " + std::to_string(m.place.file) + " of volume " +
                  std::to_string(m.place.volume) + ", which has no file line";
            return false;
        }
    return true;
}

bool loadDirectory(const std::string& hostPath, TapeDirectory& out, bool& exists, std::string& why) {
    std::string text;
    int e = kit::readWholeFile(hostPath, text);
    exists = e != ENOENT;
    if (e != 0) {
        why = e == ENOENT ? "there is none" : std::strerror(e);
        return false;
    }
    return parseDirectory(text, out, why);
}

bool saveDirectory(const std::string& hostPath, const TapeDirectory& directory, std::string& why) {
    if (int e = kit::replaceFile(hostPath, formatDirectory(directory)); e != 0) {
        why = std::strerror(e);
        return false;
    }
    return true;
}

}  // namespace tar
