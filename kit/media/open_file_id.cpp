// Reading fdinfo and mountinfo.
#include "kit/media/open_file_id.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace kit::media {

namespace {

// Names an open file by joining two texts from /proc: fdinfo gives the inode and a mount number,
// and mountinfo turns that number into a device. Both public lookups end in idFrom(), and a
// missing piece gives an empty result, not half an identity. The lock file name is then built from
// the identity alone, whatever path led to the file.
constexpr size_t kFdinfoLimit = 64 * 1024;
constexpr size_t kMountinfoLimit = 8 << 20;

// The number after "key:" at the start of a line of text.
std::optional<uint64_t> field(const std::string& text, const std::string& key) {
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // The colon is part of the comparison, so "ino" does not match a line that starts with
        // "inotify".
        if (text.compare(at, key.size() + 1, key + ":") == 0) {
            const char* start = text.c_str() + at + key.size() + 1;
            char* stop = nullptr;
            // Cleared first because strtoull reports overflow through errno, and the value it
            // returns then is also a valid number.
            errno = 0;
            unsigned long long value = std::strtoull(start, &stop, 10);
            if (errno != 0 || stop == start) return std::nullopt;
            return value;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// The device of mount mountId: "36 35 98:0 /mnt1 /mnt/parent ...".
std::optional<std::string> mountDevice(HostFiles& files, const std::string& pid, uint64_t mountId) {
    std::string text;
    if (files.read("/proc/" + pid + "/mountinfo", text, kMountinfoLimit) != 0) return std::nullopt;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        uint64_t id = 0, parent = 0;
        std::string device;
        if (fields >> id >> parent >> device && id == mountId && device.find(':') != std::string::npos) return device;
    }
    return std::nullopt;
}

std::optional<OpenFileId> idFrom(HostFiles& files, const std::string& pid, const std::string& fdinfo) {
    std::optional<uint64_t> inode = field(fdinfo, "ino"), mount = field(fdinfo, "mnt_id");
    if (!inode || !mount) return std::nullopt;
    std::optional<std::string> device = mountDevice(files, pid, *mount);
    if (!device) return std::nullopt;
    return OpenFileId{*device, *inode};
}

}  // namespace

std::optional<OpenFileId> openFileId(HostFiles& files, const std::string& pid, int fd) {
    std::string fdinfo;
    if (files.read("/proc/" + pid + "/fdinfo/" + std::to_string(fd), fdinfo, kFdinfoLimit) != 0) return std::nullopt;
    return idFrom(files, pid, fdinfo);
}

std::optional<OpenFileId> openFileIdAt(HostFiles& files, const std::string& pid, uint64_t at, int limit) {
    // A run this long of numbers with no descriptor: there are no more.
    constexpr int kGap = 64;
    // Only an unbroken run of absent numbers ends the search early. With 0 to 2 open and nothing
    // above them, 3 to 66 are tried and the loop stops.
    for (int fd = 0, missing = 0; fd < limit && missing < kGap; ++fd) {
        std::string fdinfo;
        int r = files.read("/proc/" + pid + "/fdinfo/" + std::to_string(fd), fdinfo, kFdinfoLimit);
        // Looked at before r, so that a failure of the reader itself is not counted as an absent
        // descriptor.
        if (!files.failure().empty()) return std::nullopt;
        if (r == -ENOENT) {
            ++missing;
            continue;
        }
        if (r != 0) return std::nullopt;
        missing = 0;
        // An fdinfo without "pos" gives an empty optional, which equals no offset, so that
        // descriptor is passed over. The first match decides, even when its identity cannot be
        // found.
        if (field(fdinfo, "pos") == at) return idFrom(files, pid, fdinfo);
    }
    return std::nullopt;
}

std::string lockFileIn(const std::string& dir, const OpenFileId& id) {
    std::string device = id.device;
    // Device 8:1 becomes 8-1 in the name.
    for (char& c : device)
        if (c == ':') c = '-';
    return (dir == "/" ? "" : dir) + "/.kovranex-" + device + "-" + std::to_string(id.inode) + ".lock";
}

}  // namespace kit::media
