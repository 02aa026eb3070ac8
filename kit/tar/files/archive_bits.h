// The kit's own archive bits: Linux files have none, so the record of what
// the archive-bit procedures archived is kept per user in
// $XDG_STATE_HOME/kovranex/archive-bits (else ~/.local/state/...), as
// text: a base of one line a file, then the runs that changed it since,
// each appended whole:
//
//   KOVRANEX-ARCHIVE-BITS 2
//   DEVICE INODE SIZE MTIME CTIME "PATH"
//   end COUNT
//   run BYTES CHECKSUM
//   DEVICE INODE SIZE MTIME CTIME "PATH"
//   drop DEVICE INODE
//
// MTIME and CTIME as SECONDS.NANOSECONDS; PATH (quoted as in
// quoted_text.h) is where the file was when it was marked, to tell whether
// it is still there.  The base keeps the entries in the order backups met
// the files (so that a walk finds most where the last one left off), COUNT
// is its number of entries.  A run's BYTES are the lines after its own
// (entries that are set, and entries dropped), CHECKSUM their 64-bit
// FNV-1a in 16 hexadecimal digits.  A run that the file ends inside (a
// writer stopped while appending it) is no part of the record; one that
// is whole but does not match its checksum, or anything else, makes the
// record damaged.  Version 1 is the same base with no runs after it.
// A file is marked while an entry for its device and inode holds its size
// and times; any change of them clears the mark.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/common/page_buffer.h"

namespace kit::tar {

struct BitKey {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const BitKey&) const = default;
};
struct BitKeyHash {
    size_t operator()(const BitKey& k) const {
        uint64_t h = (k.device * 0x9E3779B97F4A7C15ull) ^ k.inode;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        return static_cast<size_t>(h ^ (h >> 32));
    }
};

// A file's entry as a run marks it.
struct BitEntry {
    int64_t size = 0;
    timespec mtime{};
    timespec ctime{};
    std::string path;
};

BitKey bitKey(const struct stat& st);
BitEntry bitEntry(const struct stat& st, const std::string& path);

// The marks: each file's entry by its device and inode.  An entry keeps
// its index for as long as the object lives (a dropped one is only no
// longer live), and what was set or dropped since it was read is kept as
// the lines of a run to append.
class ArchiveBits {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);
    struct Mark {
        BitKey key;
        int64_t size = 0;
        timespec mtime{};
        timespec ctime{};
        size_t pathAt = 0;  // the quoted path, in text_ or later_
        uint32_t pathSize = 0;
        bool live = false;
        bool later = false;
    };

    size_t size() const { return live_; }
    // Indexes run from 0 to indexes(); some may be of dropped entries.
    size_t indexes() const { return marks_.size(); }
    const Mark& at(size_t index) const { return marks_[index]; }
    // The index of key's live entry, or npos.
    size_t find(const BitKey& key) const;
    std::string path(size_t index) const;
    std::string_view quotedPath(size_t index) const {
        const Mark& m = marks_[index];
        return (m.later ? std::string_view(later_) : text_).substr(m.pathAt, m.pathSize);
    }

    void set(const BitKey& key, const BitEntry& entry);
    void drop(const BitKey& key);
    void clear();

    // The lines of a run: what set() and drop() changed since the record
    // was read.
    const std::string& changes() const { return changes_; }

    // How the record read was laid out: its version (0 when none was
    // read), the bytes of its base, and the bytes up to the end of its last
    // whole run (where a run cut off begins).
    int version() const { return version_; }
    size_t baseBytes() const { return baseBytes_; }
    size_t wholeBytes() const { return wholeBytes_; }

private:
    friend bool parseBits(PageBuffer text, size_t size, ArchiveBits& out, std::string& why);
    friend bool readRuns(std::string_view tail, ArchiveBits& bits, std::string& why);
    // Reads the runs in text from at (text_, or later_ when later); false
    // with why when one is damaged.
    bool takeRuns(std::string_view text, bool later, size_t at, std::string& why);
    // The entry line at text[at] (of a run, or of the base) applied; at
    // past its line end.
    bool takeLine(std::string_view text, bool later, size_t& at, bool inRun);
    void index();
    size_t slotOf(const BitKey& key) const;
    size_t put(const BitKey& key);
    void grow();

    std::vector<Mark> marks_;
    std::vector<uint32_t> slots_;  // index + 1 of the mark, 0 for none
    size_t live_ = 0;
    PageBuffer read_;        // the record as read
    std::string_view text_;  // its bytes
    std::string later_;      // the runs read after it, and the quoted paths set since
    std::string changes_;
    int version_ = 0;
    size_t baseBytes_ = 0, wholeBytes_ = 0;
};

// Whether the entry still describes the file as st finds it.
bool stillMarked(const ArchiveBits::Mark& mark, const struct stat& st);
// Whether two entries hold the same size and times.
bool sameStatus(const ArchiveBits::Mark& a, const ArchiveBits::Mark& b);

// The record as a base alone, of version 2.
std::string formatBits(const ArchiveBits& bits);
// A run of the lines changes, ready to append.
std::string formatRun(std::string_view changes);
// The record whole (of version 1 or 2; a run it ends inside left out).
// False with why when it is none or damaged.
bool parseBits(std::string_view text, ArchiveBits& out, std::string& why);
// The same, of the first size bytes of text, which out keeps.
bool parseBits(PageBuffer text, size_t size, ArchiveBits& out, std::string& why);
// The runs appended past what bits was read from (tail: the file from
// bits.wholeBytes() on) applied to it.  False with why when one is
// damaged.
bool readRuns(std::string_view tail, ArchiveBits& bits, std::string& why);

}  // namespace kit::tar
