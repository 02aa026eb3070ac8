// The kit's own archive bits: Linux files have none, so the record of what
// the archive-bit procedures archived is kept per user in
// $XDG_STATE_HOME/kovranex/archive-bits (else ~/.local/state/...), one line
// a file:
//
//   KOVRANEX-ARCHIVE-BITS 1
//   DEVICE INODE SIZE MTIME CTIME "PATH"
//   end COUNT
//
// MTIME and CTIME as SECONDS.NANOSECONDS; PATH (quoted as in
// quoted_text.h) is where the file was when it was marked, to tell whether
// it is still there.  A file is marked while an entry for its device and
// inode holds its size and times; any change of them clears the mark.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kit::tar {

struct BitKey {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const BitKey&) const = default;
};
struct BitKeyHash {
    size_t operator()(const BitKey& k) const {
        return std::hash<uint64_t>()(k.device * 0x9E3779B97F4A7C15ull ^ k.inode);
    }
};

struct BitEntry {
    int64_t size = 0;
    timespec mtime{};
    timespec ctime{};
    std::string path;
};

using ArchiveBits = std::unordered_map<BitKey, BitEntry, BitKeyHash>;

BitKey bitKey(const struct stat& st);
BitEntry bitEntry(const struct stat& st, const std::string& path);
// Whether the entry still describes the file as st finds it.
bool stillMarked(const BitEntry& entry, const struct stat& st);

std::string formatBits(const ArchiveBits& bits);
bool parseBits(std::string_view text, ArchiveBits& out, std::string& why);

// Which record file was read: one written since is another file.
struct RecordStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = -1;  // -1: none was read
    timespec mtime{};
};

// The record under stateDirectory/kovranex: missing is empty.  False with
// why when it cannot be read or is no record.  stamp: which file it was.
bool loadBits(const std::string& stateDirectory, ArchiveBits& out, std::string& why, RecordStamp* stamp = nullptr);

// Changes the record under its lock: change is given the record as it is
// now (another run may have changed it since it was loaded) and it is
// written beside and renamed over.  loaded, the record loadBits() gave
// with stamp, is taken as it is now (and used up) when the file is still
// that one, rather than read again.  False with why.
bool updateBits(const std::string& stateDirectory, const std::function<void(ArchiveBits&)>& change, std::string& why,
                ArchiveBits* loaded = nullptr, const RecordStamp* stamp = nullptr);

}  // namespace kit::tar
