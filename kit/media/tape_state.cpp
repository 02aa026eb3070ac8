// Formatting, parsing, checking and atomically saving the drive state file.
#include "kit/media/tape_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>

namespace kit::media {

namespace {

// Turns a drive state and the identity of its image into lines of "key value" text and back, and
// moves such text to and from disk. Loading runs through readWholeFile and parseState, then
// compares identity and offset with the image at hand before the state is marked trusted. Saving
// runs through formatState and replaceFile, so the old file stays whole until the rename. No data
// is shared between calls.
constexpr const char* kHeader = "kovranex-tape-state 1";

// Accepts text only when stoll uses it up: "12" gives 12, while "12x" stops after 2 of 3
// characters and fails. Empty text and a value out of range fail too.
bool toNumber(const std::string& text, long long& value) {
    if (text.empty()) return false;
    size_t used = 0;
    try {
        value = std::stoll(text, &used, 10);
    } catch (...) {
        return false;
    }
    return used == text.size();
}

// A write may take fewer bytes than asked, so the loop goes on from put until the text is out; an
// interrupted write is tried again.
int writeAll(int fd, const std::string& text) {
    size_t put = 0;
    while (put < text.size()) {
        ssize_t r = ::write(fd, text.data() + put, text.size() - put);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        put += static_cast<size_t>(r);
    }
    return 0;
}

// "/a/b" gives "/a", "/b" gives "/" and a bare name gives ".", so the result is never empty.
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string formatState(const DriveState& s, const ImageIdentity& id) {
    std::ostringstream out;
    out << kHeader << "\n"
        << "loaded " << (s.loaded ? 1 : 0) << "\n"
        << "offset " << s.offset << "\n"
        << "file " << s.position.file << "\n"
        << "block " << s.position.block << "\n"
        << "blocksize " << s.blockSize << "\n"
        << "known " << (s.positionKnown ? 1 : 0) << "\n"
        << "image-size " << id.size << "\n"
        << "image-device " << id.device << "\n"
        << "image-inode " << id.inode << "\n"
        << "image-mtime " << id.mtimeSeconds << " " << id.mtimeNanoseconds << "\n";
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The seconds are widened first, so the product is made in 64 bits whatever the width of
    // time_t.
    out << "saved " << static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec << "\n";
    return out.str();
}

bool parseState(const std::string& text, DriveState& s, ImageIdentity& id, std::string& why, int64_t* savedAt) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        why = "not a drive state file";
        return false;
    }
    std::map<std::string, std::string> fields;
    while (std::getline(in, line)) {
        // Splitting at the first blank leaves both numbers of image-mtime in one value.
        size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            why = "a line without a value";
            return false;
        }
        fields[line.substr(0, blank)] = line.substr(blank + 1);
    }
    // A state from before "known" was kept knew its position.
    fields.emplace("known", "1");
    // emplace adds nothing where the key was read. A state without a stamp gets 0, which makes it
    // older than one that has it.
    fields.emplace("saved", "0");
    auto number = [&](const char* key, long long low, long long& value) {
        auto it = fields.find(key);
        if (it == fields.end() || !toNumber(it->second, value) || value < low) {
            why = std::string("bad field \"") + key + "\"";
            return false;
        }
        return true;
    };
    long long loaded, offset, file, block, blockSize, known, size, device, inode, sec, nsec, saved;
    // block may be -1, which means that the count of records is not known.
    if (!number("loaded", 0, loaded) || !number("offset", 0, offset) || !number("file", 0, file) ||
        !number("block", -1, block) || !number("blocksize", 0, blockSize) || !number("known", 0, known) ||
        !number("image-size", 0, size) || !number("image-device", 0, device) || !number("image-inode", 0, inode) ||
        !number("saved", 0, saved))
        return false;
    // A missing key yields an empty string here, which toNumber refuses, so absence needs no test
    // of its own. A third word lands in rest and is refused too.
    std::istringstream mtime(fields["image-mtime"]);
    std::string secText, nsecText, rest;
    mtime >> secText >> nsecText >> rest;
    if (!toNumber(secText, sec) || !toNumber(nsecText, nsec) || !rest.empty()) {
        why = "bad field \"image-mtime\"";
        return false;
    }
    // A mark takes four bytes and a record more, so neither count can exceed the byte offset:
    // offset 8 with block 9 is refused.
    if (loaded > 1 || known > 1 || blockSize > static_cast<long long>(kMaxRecord) || block > offset || file > offset) {
        why = "its values contradict";
        return false;
    }
    // The state and identity are set from here on, after the last check, so a refused text leaves
    // the caller's values as they were.
    s.loaded = loaded == 1;
    s.offset = static_cast<uint64_t>(offset);
    s.position = {static_cast<long>(file), static_cast<long>(block), offset};
    s.blockSize = static_cast<uint32_t>(blockSize);
    s.positionKnown = known == 1;
    if (savedAt) *savedAt = saved;
    id = {static_cast<uint64_t>(size), static_cast<uint64_t>(device), static_cast<uint64_t>(inode), sec, nsec};
    return true;
}

int readWholeFile(const std::string& path, std::string& text) {
    // Only a regular file of ours: never a name planted to lead elsewhere
    // (a fifo would block, a device never end).
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno;
    // The descriptor is examined, not the path, so what is checked is what is read.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    text.clear();
    char chunk[65536];
    int e = 0;
    for (;;) {
        ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) e = errno;
        if (r <= 0) break;
        text.append(chunk, static_cast<size_t>(r));
    }
    ::close(fd);
    return e;
}

LoadedState loadState(const std::string& statePath, const ImageIdentity& current) {
    LoadedState result;
    std::string text;
    if (int e = readWholeFile(statePath, text); e != 0) {
        if (e != ENOENT)
            result.notice = std::string("the saved drive state is unreadable: ") +
                            (e == EINVAL || e == ELOOP ? "not a regular file" : std::strerror(e));
        return result;
    }
    DriveState saved;
    ImageIdentity savedFor;
    std::string why;
    // savedAt is set once the text parses, even if the tests below then refuse the state.
    if (!parseState(text, saved, savedFor, why, &result.savedAt)) {
        result.notice = "the saved drive state is unreadable: " + why;
    } else if (!(savedFor == current)) {
        result.notice = "the tape image changed since the drive state was saved";
    } else if (saved.offset > current.size) {
        result.notice = "the saved position lies beyond the end of the tape image";
    } else {
        result.state = saved;
        result.trusted = true;
    }
    return result;
}

int replaceFile(const std::string& path, const std::string& text) {
    std::string dir = directoryOf(path);
    // The temporary name lies in the same directory because rename cannot cross file systems.
    std::string pattern = path + ".XXXXXX";
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int e = writeAll(fd, text);
    // Synced before the rename: otherwise a crash could leave the name on a file whose contents
    // never reached the disk. The first error is the one kept and returned.
    if (e == 0 && fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && std::rename(pattern.c_str(), path.c_str()) != 0) e = errno;
    if (e != 0) {
        ::unlink(pattern.c_str());
        return e;
    }
    // The rename itself is kept only once the directory is synced.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported, as the new text already stands under path.
    if (dirFd >= 0) {
        fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}

int saveState(const std::string& statePath, const DriveState& state, const ImageIdentity& image) {
    return replaceFile(statePath, formatState(state, image));
}

StateFiles stateFilesFor(const std::string& image, const std::string& stateHome, const ImageIdentity& identity,
                         bool manyNames) {
    StateFiles files;
    // Where realpath fails, for an image that does not exist, say, the name is used as given.
    char* resolved = realpath(image.c_str(), nullptr);
    std::string real = resolved ? resolved : image;
    std::free(resolved);
    std::string beside = directoryOf(real);
    std::string shared = stateHome + "/kovranex/tapes";
    char key[64];
    // Device 2049 and inode 1234 give "/801-1234": the device in hex, the inode in decimal.
    std::snprintf(key, sizeof key, "/%llx-%llu", static_cast<unsigned long long>(identity.device),
                  static_cast<unsigned long long>(identity.inode));
    bool besideIt = !manyNames && access(beside.c_str(), W_OK) == 0;
    // The other place is where the files were while the image had other
    // names (or its directory could not be written).
    std::string here = besideIt ? real : shared + key;
    std::string there = besideIt ? shared + key : real;
    files.directory = besideIt ? beside : shared;
    files.state = here + ".state";
    files.index = here + ".index";
    files.formerState = there + ".state";
    files.formerIndex = there + ".index";
    return files;
}

}  // namespace kit::media
