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

#include "kit/tar/disk/disk_info.h"
#include "kit/common/fd.h"
#include "kit/media/image_tape.h"
#include "kit/tar/files/quoted_text.h"
#include "kit/media/tape_state.h"
#include "kit/tar/files/time_text.h"

namespace kit::tar {

namespace {

// Keeps a text record of files, keyed by device and inode, with the size, times and path each had
// when entered. formatBits writes a header, one line per file and an end line with the count;
// parseBits takes the same layout back and refuses what does not fit it. loadBits reads the record
// from the state directory. updateBits holds a lock while it loads the record, lets the caller
// change it and replaces the file, so runs that use it do not overwrite each other's changes.
constexpr std::string_view kHeader = "KOVRANEX-ARCHIVE-BITS 1";

std::string recordPath(const std::string& stateDirectory) { return stateDirectory + "/kovranex/archive-bits"; }

// The trailing blank is what takeTime looks for as the end of the field.
void appendTime(std::string& out, const timespec& t) {
    out += timeText(t);
    out += ' ';
}

// Reads the number up to the next blank and steps past that blank. The digits must fill the field,
// so "12x" or a value too large for T is refused, with at left where it was.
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

// Device and inode name the file itself, so a rename on the same filesystem keeps the key and hard
// links share one.
BitKey bitKey(const struct stat& st) {
    return BitKey{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

BitEntry bitEntry(const struct stat& st, const std::string& path) {
    return BitEntry{static_cast<int64_t>(st.st_size), st.st_mtim, st.st_ctim, path};
}

// Compares size and both times; the stored path plays no part.
bool stillMarked(const BitEntry& e, const struct stat& st) { return unchanged(e.size, e.mtime, e.ctime, st); }

std::string formatBits(const ArchiveBits& bits) {
    std::vector<const std::pair<const BitKey, BitEntry>*> sorted;
    sorted.reserve(bits.size());
    for (const auto& item : bits) sorted.push_back(&item);
    // Sorting by device, then inode, makes equal contents give equal text whatever order the map
    // yields: 1 9 comes before 2 3.
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) {
        return a->first.device != b->first.device ? a->first.device < b->first.device : a->first.inode < b->first.inode;
    });
    std::string out(kHeader);
    out += '\n';
    for (const auto* item : sorted) {
        out += std::to_string(item->first.device) + " " + std::to_string(item->first.inode) + " " +
               std::to_string(item->second.size) + " ";
        appendTime(out, item->second.mtime);
        appendTime(out, item->second.ctime);
        // The quoted path must hold no raw newline, since parseBits splits the text at newlines
        // first.
        appendQuoted(out, item->second.path);
        out += '\n';
    }
    out += "end " + std::to_string(bits.size()) + "\n";
    return out;
}

// On failure out may hold the entries read so far, so a caller must not use it then.
bool parseBits(std::string_view text, ArchiveBits& out, std::string& why) {
    out.clear();
    // The newline is compared too, so a version such as 10 does not pass as 1.
    if (text.substr(0, kHeader.size() + 1) != std::string(kHeader) + "\n") {
        why = "not a KOVRANEX archive-bit record of version 1";
        return false;
    }
    size_t lineNumber = 1;
    for (size_t at = kHeader.size() + 1; at < text.size();) {
        size_t end = text.find('\n', at);
        ++lineNumber;
        // A last line without its newline counts as cut off, even if it looks complete.
        if (end == std::string_view::npos) break;
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, 4) == "end ") {
            size_t count = 0;
            auto [stop, ec] = std::from_chars(line.data() + 4, line.data() + line.size(), count);
            // The count must match the distinct keys read, and nothing may follow. Three lines of
            // which two share a key leave two entries, so "end 3" is refused.
            if (ec == std::errc() && stop == line.data() + line.size() && count == out.size() && at == text.size())
                return true;
            why = "line " + std::to_string(lineNumber) + ": the end line does not fit the record";
            return false;
        }
        BitKey key;
        BitEntry entry;
        size_t pos = 0;
        // The fields are taken in the order formatBits writes them, and the path must end the
        // line.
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

bool loadBits(const std::string& stateDirectory, ArchiveBits& out, std::string& why) {
    out.clear();
    std::string text;
    std::string path = recordPath(stateDirectory);
    int e = kit::readWholeFile(path, text);
    // No record yet is an empty one, not an error.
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

bool updateBits(const std::string& stateDirectory, const std::function<void(ArchiveBits&)>& change, std::string& why) {
    std::string dir = stateDirectory + "/kovranex";
    if (int e = kit::makeDirectories(dir, 0700); e != 0) {
        why = "cannot create " + dir + ": " + std::strerror(e);
        return false;
    }
    std::string lockPath = recordPath(stateDirectory) + ".lock";
    // The lock is on a file of its own, not the one being replaced. LOCK_EX waits for another
    // holder, and O_NOFOLLOW refuses a symbolic link in its place.
    Fd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.ok() || flock(lock.get(), LOCK_EX) != 0) {
        why = "cannot lock " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    // A record that cannot be read is replaced (its loss was said when
    // the backup began).
    ArchiveBits bits;
    std::string unread;
    // Loading under the lock makes sure the change starts from the latest record. The clear drops
    // entries a failed parse left behind.
    if (!loadBits(stateDirectory, bits, unread)) bits.clear();
    // The callback runs with the lock held; calling updateBits for the same directory from it
    // would wait on itself forever.
    change(bits);
    if (int e = kit::replaceFile(recordPath(stateDirectory), formatBits(bits)); e != 0) {
        why = "cannot write " + recordPath(stateDirectory) + ": " + std::strerror(e);
        return false;
    }
    return true;
}

}  // namespace kit::tar
