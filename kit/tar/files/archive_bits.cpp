// The archive-bit record read, written and changed under its lock.
#include "kit/tar/files/archive_bits.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "kit/common/fd.h"
#include "kit/common/files.h"
#include "kit/tar/disk/disk_info.h"
#include "kit/tar/files/quoted_text.h"
#include "kit/tar/files/time_text.h"

namespace kit::tar {

namespace {

constexpr std::string_view kHeader = "KOVRANEX-ARCHIVE-BITS 1";

std::string recordPath(const std::string& stateDirectory) { return stateDirectory + "/kovranex/archive-bits"; }

template <typename T>
void appendNumber(std::string& out, T n) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, end);
    out += ' ';
}

// As timeText() writes it, without a format to parse for each: a record
// holds two for every file.
void appendTime(std::string& out, const timespec& t) {
    char text[40];
    char* end = std::to_chars(text, text + 21, static_cast<long long>(t.tv_sec)).ptr;
    *end++ = '.';
    char nanos[10];
    char* stop = std::to_chars(nanos, nanos + sizeof nanos, static_cast<long>(t.tv_nsec)).ptr;
    size_t digits = static_cast<size_t>(stop - nanos);
    for (size_t i = digits; i < 9; ++i) *end++ = '0';
    for (char* c = nanos; c < stop; ++c) *end++ = *c;
    out.append(text, end);
    out += ' ';
}

template <typename T>
bool takeNumber(std::string_view line, size_t& at, T& out) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) return false;
    auto [stop, ec] = std::from_chars(line.data() + at, line.data() + end, out);
    if (ec != std::errc() || stop != line.data() + end) return false;
    at = end + 1;
    return true;
}

// The time at line[at], up to the blank after it; at moved past that.
bool takeTime(std::string_view line, size_t& at, timespec& out) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos || !parseTime(line.substr(at, end - at), out)) return false;
    at = end + 1;
    return true;
}

}  // namespace

BitKey bitKey(const struct stat& st) {
    return BitKey{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

BitEntry bitEntry(const struct stat& st, const std::string& path) {
    return BitEntry{static_cast<int64_t>(st.st_size), st.st_mtim, st.st_ctim, path};
}

bool stillMarked(const BitEntry& e, const struct stat& st) { return unchanged(e.size, e.mtime, e.ctime, st); }

std::string formatBits(const ArchiveBits& bits) {
    std::vector<const std::pair<const BitKey, BitEntry>*> sorted;
    sorted.reserve(bits.size());
    for (const auto& item : bits) sorted.push_back(&item);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) {
        return a->first.device != b->first.device ? a->first.device < b->first.device : a->first.inode < b->first.inode;
    });
    std::string out(kHeader);
    out += '\n';
    out.reserve(bits.size() * 112);
    for (const auto* item : sorted) {
        appendNumber(out, item->first.device);
        appendNumber(out, item->first.inode);
        appendNumber(out, item->second.size);
        appendTime(out, item->second.mtime);
        appendTime(out, item->second.ctime);
        appendQuoted(out, item->second.path);
        out += '\n';
    }
    out += "end " + std::to_string(bits.size()) + "\n";
    return out;
}

bool parseBits(std::string_view text, ArchiveBits& out, std::string& why) {
    out.clear();
    if (text.substr(0, kHeader.size() + 1) != std::string(kHeader) + "\n") {
        why = "not a KOVRANEX archive-bit record of version 1";
        return false;
    }
    size_t lineNumber = 1;
    for (size_t at = kHeader.size() + 1; at < text.size();) {
        size_t end = text.find('\n', at);
        ++lineNumber;
        if (end == std::string_view::npos) break;
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, 4) == "end ") {
            size_t count = 0;
            auto [stop, ec] = std::from_chars(line.data() + 4, line.data() + line.size(), count);
            if (ec == std::errc() && stop == line.data() + line.size() && count == out.size() && at == text.size())
                return true;
            why = "line " + std::to_string(lineNumber) + ": the end line does not fit the record";
            return false;
        }
        BitKey key;
        BitEntry entry;
        size_t pos = 0;
        if (!takeNumber(line, pos, key.device) || !takeNumber(line, pos, key.inode) ||
            !takeNumber(line, pos, entry.size) || !takeTime(line, pos, entry.mtime) ||
            !takeTime(line, pos, entry.ctime) || !readQuoted(line, pos, entry.path) || pos != line.size()) {
            why = "line " + std::to_string(lineNumber) + " is no entry";
            return false;
        }
        out[key] = std::move(entry);
    }
    why = "the record is cut off (no end line)";
    return false;
}

namespace {

bool stampOf(const std::string& path, RecordStamp& stamp) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    stamp = RecordStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<int64_t>(st.st_size), st.st_mtim};
    return true;
}

bool sameStamp(const RecordStamp& a, const RecordStamp& b) {
    return a.size >= 0 && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

}  // namespace

bool loadBits(const std::string& stateDirectory, ArchiveBits& out, std::string& why, RecordStamp* stamp) {
    out.clear();
    std::string text;
    std::string path = recordPath(stateDirectory);
    // Taken before the read: a file replaced after it is never taken for it.
    if (stamp && !stampOf(path, *stamp)) *stamp = RecordStamp{};
    int e = kit::readWholeFile(path, text);
    if (e == ENOENT) return true;
    if (e != 0) {
        why = path + ": " + std::strerror(e);
        return false;
    }
    if (!parseBits(text, out, why)) {
        why = path + ": " + why;
        return false;
    }
    return true;
}

bool updateBits(const std::string& stateDirectory, const std::function<void(ArchiveBits&)>& change, std::string& why,
                ArchiveBits* loaded, const RecordStamp* stamp) {
    std::string dir = stateDirectory + "/kovranex";
    if (int e = kit::makeDirectories(dir, 0700); e != 0) {
        why = "cannot create " + dir + ": " + std::strerror(e);
        return false;
    }
    std::string lockPath = recordPath(stateDirectory) + ".lock";
    Fd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.ok() || flock(lock.get(), LOCK_EX) != 0) {
        why = "cannot lock " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    // A record that cannot be read is replaced (its loss was said when
    // the backup began).
    ArchiveBits bits;
    std::string unread;
    RecordStamp now;
    if (loaded && stamp && stampOf(recordPath(stateDirectory), now) && sameStamp(*stamp, now))
        bits = std::move(*loaded);
    else if (!loadBits(stateDirectory, bits, unread))
        bits.clear();
    change(bits);
    if (int e = kit::replaceFile(recordPath(stateDirectory), formatBits(bits)); e != 0) {
        why = "cannot write " + recordPath(stateDirectory) + ": " + std::strerror(e);
        return false;
    }
    return true;
}

}  // namespace kit::tar
