// The archive-bit record in memory, and its text read and written.
#include "kit/tar/files/archive_bits.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "kit/tar/disk/disk_info.h"
#include "kit/tar/files/quoted_text.h"
#include "kit/tar/files/time_text.h"

namespace kit::tar {

namespace {

// Turns the text of an archive-bit record into a table of marks that can be looked up and changed,
// and turns that table back into text. Parsing walks the base line by line into marks_, builds the
// hash slots once the end line is met, then applies the runs through the same line reader. Marks
// hold offsets of their quoted paths in text_ or later_ instead of copies, so those two buffers
// have to live as long as the marks. set() and drop() change the table and also write the matching
// line to changes_, which formatRun() wraps for appending.
constexpr std::string_view kHeader = "KOVRANEX-ARCHIVE-BITS ";

template <typename T>
void appendNumber(std::string& out, T n) {
    // A 64-bit number takes at most 20 characters, sign included, so to_chars cannot run out of
    // room and ec needs no look.
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, end);
    out += ' ';
}

void appendLine(std::string& out, const BitKey& key, int64_t size, const timespec& mtime, const timespec& ctime,
                std::string_view quotedPath) {
    appendNumber(out, key.device);
    appendNumber(out, key.inode);
    appendNumber(out, size);
    appendTimeText(out, mtime);
    out += ' ';
    appendTimeText(out, ctime);
    out += ' ';
    out += quotedPath;
    out += '\n';
}

uint64_t checksum(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    // Unsigned arithmetic wraps modulo 2^64, which the hash relies on. The order of xor before
    // multiply matters: swapped, the sums would no longer match records already written.
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// A number at p, then a blank; p past the blank.
template <typename T>
bool takeNumber(const char*& p, const char* end, T& out) {
    auto [stop, ec] = std::from_chars(p, end, out);
    // from_chars skips no blanks, so a doubled blank is refused. From "42 7" it takes 42 and
    // leaves p at the 7; on failure p stays where it was.
    if (ec != std::errc() || stop == end || *stop != ' ') return false;
    p = stop + 1;
    return true;
}

// The quoted text at text[at]; at past its closing quote.  Most names have
// no escape, and are only looked over.
bool skipQuoted(std::string_view text, size_t& at) {
    if (at >= text.size() || text[at] != '"') return false;
    const char* begin = text.data() + at + 1;
    const char* end = text.data() + text.size();
    const char* quote = static_cast<const char*>(std::memchr(begin, '"', static_cast<size_t>(end - begin)));
    // The first quote found is surely the closing one only when no backslash stands before it.
    // With a backslash or a line end in between, readQuoted() decides instead.
    if (quote && !std::memchr(begin, '\\', static_cast<size_t>(quote - begin)) &&
        !std::memchr(begin, '\n', static_cast<size_t>(quote - begin))) {
        at = static_cast<size_t>(quote + 1 - text.data());
        return true;
    }
    std::string unused;
    return readQuoted(text, at, unused);
}

}  // namespace

BitKey bitKey(const struct stat& st) {
    return BitKey{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

BitEntry bitEntry(const struct stat& st, const std::string& path) {
    return BitEntry{static_cast<int64_t>(st.st_size), st.st_mtim, st.st_ctim, path};
}

bool stillMarked(const ArchiveBits::Mark& m, const struct stat& st) { return unchanged(m.size, m.mtime, m.ctime, st); }

bool sameStatus(const ArchiveBits::Mark& a, const ArchiveBits::Mark& b) {
    return a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
           a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

size_t ArchiveBits::slotOf(const BitKey& key) const {
    // The mask works as a modulo because the number of slots is a power of two. The probe ends
    // only at the key or at an empty slot, so slots_ must not be empty or full; put() and index()
    // keep at least half of it free.
    const size_t mask = slots_.size() - 1;
    for (size_t s = BitKeyHash()(key) & mask;; s = (s + 1) & mask)
        if (slots_[s] == 0 || marks_[slots_[s] - 1].key == key) return s;
}

void ArchiveBits::grow() {
    std::vector<uint32_t> old(std::max<size_t>(64, slots_.size() * 2), 0);
    old.swap(slots_);
    // Marks are entered in index order, so of two with the same key the later takes the slot, as
    // in index(). Dropped marks are entered too, which lets put() find their index again.
    for (size_t i = 0; i < marks_.size(); ++i) slots_[slotOf(marks_[i].key)] = static_cast<uint32_t>(i + 1);
}

size_t ArchiveBits::find(const BitKey& key) const {
    if (slots_.empty()) return npos;
    uint32_t slot = slots_[slotOf(key)];
    // A dropped key still has its slot, so a filled slot alone does not mean that there is an
    // entry.
    return slot != 0 && marks_[slot - 1].live ? slot - 1 : npos;
}

// The slots of every mark made at once, looking ahead for the slots to
// come so that their reads overlap; of marks of the same key, the last
// is the live one.
void ArchiveBits::index() {
    // At least twice the marks and two more, rounded up to a power of two: 100 marks ask for 202
    // and get 256 slots.
    size_t slots = 64;
    while (slots < marks_.size() * 2 + 2) slots *= 2;
    slots_.assign(slots, 0);
    const size_t mask = slots - 1, ahead = 16;
    for (size_t i = 0; i < marks_.size(); ++i) {
        if (i + ahead < marks_.size()) __builtin_prefetch(&slots_[BitKeyHash()(marks_[i + ahead].key) & mask]);
        const size_t s = slotOf(marks_[i].key);
        // takeLine() counted each base line as live, so a repeated key has to take its earlier
        // mark out of live_ here, or the count would not fit the end line.
        if (slots_[s] != 0 && marks_[slots_[s] - 1].live) {
            marks_[slots_[s] - 1].live = false;
            --live_;
        }
        slots_[s] = static_cast<uint32_t>(i + 1);
    }
}

// The index of key's entry, made (not live) when there is none.
size_t ArchiveBits::put(const BitKey& key) {
    // Grows before the table would be more than half full: with 64 slots the 32nd mark still fits,
    // the 33rd makes 128. It must come before slotOf(), whose result is void once the slots are
    // laid out anew and which cannot run on an empty table.
    if ((marks_.size() + 1) * 2 > slots_.size()) grow();
    size_t s = slotOf(key);
    // May be a dropped mark: the caller revives it, and the key keeps its old index.
    if (slots_[s] != 0) return slots_[s] - 1;
    Mark m;
    m.key = key;
    marks_.push_back(m);
    slots_[s] = static_cast<uint32_t>(marks_.size());
    return marks_.size() - 1;
}

std::string ArchiveBits::path(size_t index) const {
    size_t at = 0;
    std::string out;
    readQuoted(quotedPath(index), at, out);
    return out;
}

void ArchiveBits::set(const BitKey& key, const BitEntry& entry) {
    std::string quoted;
    appendQuoted(quoted, entry.path);
    Mark given;
    given.size = entry.size;
    given.mtime = entry.mtime;
    given.ctime = entry.ctime;
    size_t i = find(key);
    if (i != npos && sameStatus(marks_[i], given) && quotedPath(i) == quoted) return;  // as it is: no line for it
    Mark& m = marks_[put(key)];
    // A new or dropped mark raises the count, a live one that is only being changed does not.
    live_ += m.live ? 0 : 1;
    m.live = true;
    m.size = entry.size;
    m.mtime = entry.mtime;
    m.ctime = entry.ctime;
    // An offset and not a pointer, since appending to later_ may move its bytes.
    m.pathAt = later_.size();
    m.pathSize = static_cast<uint32_t>(quoted.size());
    m.later = true;
    later_ += quoted;
    appendLine(changes_, key, m.size, m.mtime, m.ctime, quoted);
}

void ArchiveBits::drop(const BitKey& key) {
    size_t i = find(key);
    if (i == npos) return;
    marks_[i].live = false;
    --live_;
    changes_ += "drop ";
    appendNumber(changes_, key.device);  // each with a blank after it
    appendNumber(changes_, key.inode);
    // The blank after the inode becomes the line end: "drop 5 17 " turns into "drop 5 17\n", the
    // form takeLine() asks for.
    changes_.back() = '\n';
}

void ArchiveBits::clear() { *this = ArchiveBits(); }

// Moves at only when the line was taken; parseBits() relies on that to look for the line end of a
// line that failed.
bool ArchiveBits::takeLine(std::string_view text, bool later, size_t& at, bool inRun) {
    const char* p = text.data() + at;
    const char* end = text.data() + text.size();
    BitKey key;
    if (inRun && end - p > 5 && std::memcmp(p, "drop ", 5) == 0) {
        p += 5;
        auto [stop, ec] = std::from_chars(p, end, key.device);
        if (ec != std::errc() || stop == end || *stop != ' ') return false;
        auto [last, ec2] = std::from_chars(stop + 1, end, key.inode);
        if (ec2 != std::errc() || last == end || *last != '\n') return false;
        size_t i = find(key);
        // Dropping a key that has no live entry is no error, and the line is still used up.
        if (i != npos) {
            marks_[i].live = false;
            --live_;
        }
        at = static_cast<size_t>(last + 1 - text.data());
        return true;
    }
    int64_t size = 0;
    timespec mtime{}, ctime{};
    if (!takeNumber(p, end, key.device) || !takeNumber(p, end, key.inode) || !takeNumber(p, end, size) ||
        !takeTime(p, end, mtime) || !takeTime(p, end, ctime))
        return false;
    size_t pathAt = static_cast<size_t>(p - text.data()), stop = pathAt;
    if (!skipQuoted(text, stop) || stop >= text.size() || text[stop] != '\n') return false;
    // The base's lines are indexed once it is read whole (index()).
    if (!inRun) {
        // Appended without looking the key up, so marks_ may hold a key twice until index() has
        // run.
        marks_.emplace_back();
        marks_.back().key = key;
    }
    Mark& m = inRun ? marks_[put(key)] : marks_.back();
    live_ += m.live ? 0 : 1;
    m.live = true;
    m.size = size;
    m.mtime = mtime;
    m.ctime = ctime;
    m.pathAt = pathAt;
    m.pathSize = static_cast<uint32_t>(stop - pathAt);
    m.later = later;
    at = stop + 1;
    return true;
}

bool ArchiveBits::takeRuns(std::string_view text, bool later, size_t at, std::string& why) {
    while (at < text.size()) {
        const size_t head = at;
        const char* lineEnd = static_cast<const char*>(std::memchr(text.data() + at, '\n', text.size() - at));
        // No error: wholeBytes_ stays at the start of this run, as it does for a run whose lines
        // are cut off below.
        if (!lineEnd) return true;  // a run cut off in its first line
        std::string_view line(text.data() + at, static_cast<size_t>(lineEnd - text.data()) - at);
        size_t bytes = 0;
        uint64_t sum = 0;
        const char* p = line.data() + 4;
        const char* stop = line.data() + line.size();
        bool read = line.substr(0, 4) == "run " && takeNumber(p, stop, bytes);
        if (read) {
            auto [last, ec] = std::from_chars(p, stop, sum, 16);
            // Exactly 16 digits are asked for, so a checksum written without its leading zeros is
            // refused.
            read = ec == std::errc() && last == stop && stop - p == 16;
        }
        if (!read) {
            why = "byte " + std::to_string(head) + ": no run of the record begins there";
            return false;
        }
        at += line.size() + 1;
        if (bytes > text.size() - at) return true;  // a run cut off
        // Compared before any line is applied, so a run with a wrong sum changes no mark.
        if (checksum(text.substr(at, bytes)) != sum) {
            why = "the run at byte " + std::to_string(head) + " does not match its checksum";
            return false;
        }
        const size_t runEnd = at + bytes;
        while (at < runEnd)
            if (text[runEnd - 1] != '\n' || !takeLine(text, later, at, true) || at > runEnd) {
                why = "the run at byte " + std::to_string(head) + " holds a line that is no entry";
                return false;
            }
        // Adds the length instead of storing runEnd, because in later_ offsets are not those of
        // the file. A run line of 24 bytes with 90 bytes of lines adds 114.
        wholeBytes_ += runEnd - head;
    }
    return true;
}

std::string formatBits(const ArchiveBits& bits) {
    std::string out(kHeader);
    out += "2\n";
    out.reserve(bits.size() * 112);
    for (size_t i = 0; i < bits.indexes(); ++i) {
        const ArchiveBits::Mark& m = bits.at(i);
        // Dropped marks are left out, and the rest keep their index order, so the order of the
        // walk survives a rewrite.
        if (m.live) appendLine(out, m.key, m.size, m.mtime, m.ctime, bits.quotedPath(i));
    }
    out += "end " + std::to_string(bits.size()) + "\n";
    return out;
}

std::string formatRun(std::string_view changes) {
    char sum[17];
    auto [end, ec] = std::to_chars(sum, sum + 16, checksum(changes), 16);
    // Zeros fill the sum up to 16 digits: for 0xab to_chars writes two characters, and 14 zeros go
    // before them.
    std::string out =
        "run " + std::to_string(changes.size()) + " " + std::string(static_cast<size_t>(sum + 16 - end), '0');
    out.append(sum, end);
    out += '\n';
    out += changes;
    return out;
}

bool parseBits(std::string_view text, ArchiveBits& out, std::string& why) {
    PageBuffer copy(text.size() + 1);
    std::memcpy(copy.data(), text.data(), text.size());
    return parseBits(std::move(copy), text.size(), out, why);
}

bool parseBits(PageBuffer text, size_t size, ArchiveBits& out, std::string& why) {
    out.clear();
    out.read_ = std::move(text);
    // Set after the move, since the view must point into the buffer that out now owns. For the
    // same reason t is not to be used after out.clear().
    out.text_ = std::string_view(reinterpret_cast<const char*>(out.read_.data()), size);
    const std::string_view t = out.text_;
    int version = 0;
    if (t.size() > kHeader.size() + 1 && t.compare(0, kHeader.size(), kHeader) == 0 && t[kHeader.size() + 1] == '\n')
        version = t[kHeader.size()] == '1' ? 1 : t[kHeader.size()] == '2' ? 2 : 0;
    if (version == 0) {
        why = "not a KOVRANEX archive-bit record of version 1 or 2";
        out.clear();
        return false;
    }
    // Slightly more room than expected: 11000 bytes hold about 100 lines and reserve 110 marks.
    // Shorter lines just let the vector grow.
    out.marks_.reserve(t.size() / 100);  // about 110 bytes a line
    populate(out.marks_.data(), out.marks_.capacity() * sizeof(ArchiveBits::Mark));
    size_t lineNumber = 1;
    for (size_t at = kHeader.size() + 2; at < t.size();) {
        ++lineNumber;
        if (t.compare(at, 4, "end ") == 0) {
            size_t end = t.find('\n', at);
            if (end == std::string::npos) break;
            size_t count = 0;
            // Has to come before the count is compared, as it takes repeated keys out of size(),
            // and before takeRuns(), which looks keys up in the slots.
            out.index();
            auto [stop, ec] = std::from_chars(t.data() + at + 4, t.data() + end, count);
            const bool fits = ec == std::errc() && stop == t.data() + end && count == out.size();
            // In version 1 the end line must be the last thing in the file; in version 2 runs may
            // follow.
            if (fits && (version == 2 || end + 1 == t.size())) {
                out.version_ = version;
                out.baseBytes_ = out.wholeBytes_ = end + 1;
                if (out.takeRuns(t, false, end + 1, why)) return true;
                out.clear();
                return false;
            }
            why = "line " + std::to_string(lineNumber) + ": the end line does not fit the record";
            out.clear();
            return false;
        }
        if (!out.takeLine(t, false, at, false)) {
            // A bad line without a line end means a record cut off, not a damaged entry, and is
            // reported so below.
            if (t.find('\n', at) == std::string::npos) break;
            why = "line " + std::to_string(lineNumber) + " is no entry";
            out.clear();
            return false;
        }
    }
    why = "the record is cut off (no end line)";
    out.clear();
    return false;
}

bool readRuns(std::string_view tail, ArchiveBits& bits, std::string& why) {
    // The new runs begin where later_ ended, behind earlier runs and paths whose offsets stay
    // valid. The bytes of a cut-off run stay in later_ unused; the next tail, taken from
    // wholeBytes(), brings that run again from its start.
    size_t at = bits.later_.size();
    bits.later_ += tail;
    return bits.takeRuns(bits.later_, true, at, why);
}

}  // namespace kit::tar
