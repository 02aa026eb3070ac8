// Reading, replacing and placing files.
#include "kit/common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "kit/common/fd.h"

namespace kit {

int writeAll(int fd, std::string_view text) {
    size_t put = 0;
    while (put < text.size()) {
        ssize_t r = ::write(fd, text.data() + put, text.size() - put);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return EIO;
        put += static_cast<size_t>(r);
    }
    return 0;
}

std::string parentDirectory(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int openRegularFile(const std::string& path, int flags, Fd& fd, struct stat* st) {
    fd.reset(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd.ok()) return errno;
    struct stat own;
    if (!st) st = &own;
    if (fstat(fd.get(), st) != 0) {
        int e = errno;
        fd.reset();
        return e;
    }
    if (S_ISREG(st->st_mode)) return 0;
    fd.reset();
    return EINVAL;
}

int readToEnd(int fd, off_t from, std::string& text, size_t limit) {
    text.clear();
    char chunk[65536];
    for (off_t at = from;;) {
        ssize_t got = ::pread(fd, chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        text.append(chunk, static_cast<size_t>(got));
        if (text.size() > limit) return EFBIG;
        at += got;
    }
}

int readWholeFile(const std::string& path, std::string& text) {
    Fd fd;
    if (int e = openRegularFile(path, O_RDONLY, fd)) return e;
    return readToEnd(fd.get(), 0, text);
}

namespace {

// The text, synced, in a file of dir that has no name yet (O_TMPFILE), so
// that nothing is left behind whatever stops the program before it is
// named; not open where the file system cannot make one.
Fd unnamedFile(const std::string& dir, const std::string& text, int& e) {
    Fd fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd.ok()) return fd;
    e = writeAll(fd.get(), text);
    if (e == 0 && fsync(fd.get()) != 0) e = errno;
    return fd;
}

// A name beside path for the unnamed file: a moment's name, renamed over
// path at once.
int nameBeside(int fd, const std::string& path, std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A random name is only a choice: linkat() refuses one taken.
        uint64_t bits = 0;
        if (getrandom(&bits, sizeof bits, 0) != sizeof bits) return errno ? errno : EIO;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(bits & 0xffffffffffffULL));
        std::string pattern = path + suffix;
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, pattern.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name = pattern;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// The text in a new file of path's directory, named; mkstemp's where no
// unnamed file can be made.
int writtenBeside(const std::string& path, const std::string& text, std::string& name) {
    int e = 0;
    if (Fd fd = unnamedFile(parentDirectory(path), text, e); fd.ok()) {
        if (e == 0) e = nameBeside(fd.get(), path, name);
        return e;
    }
    std::string pattern = path + ".XXXXXX";
    Fd fd(mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.ok()) return errno;
    name = pattern;
    e = writeAll(fd.get(), text);
    if (e == 0 && fsync(fd.get()) != 0) e = errno;
    if (::close(fd.release()) != 0 && e == 0) e = errno;
    return e;
}

// Whether name is path's moment's name: path, '.', twelve hex digits.
bool momentName(const std::string& base, const std::string& name) {
    if (name.size() != base.size() + 13 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.')
        return false;
    return name.find_first_not_of("0123456789abcdef", base.size() + 1) == std::string::npos;
}

// Removes the moment's names of path that a program killed between
// naming its file and the rename left: named a while ago (a name's
// change time is when it was made) and not renamed since.
void sweepStale(const std::string& path) {
    const std::string dir = parentDirectory(path);
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const time_t now = time(nullptr);
    while (dirent* e = readdir(d)) {
        if (!momentName(base, e->d_name)) continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            now - st.st_ctim.tv_sec > 10)
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

}  // namespace

int replaceFile(const std::string& path, const std::string& text) {
    sweepStale(path);
    std::string name;
    int e = writtenBeside(path, text, name);
    if (e == 0 && std::rename(name.c_str(), path.c_str()) != 0) e = errno;
    if (e != 0) {
        if (!name.empty()) ::unlink(name.c_str());
        return e;
    }
    // The rename itself is kept only once the directory is synced.
    Fd dir(::open(parentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) fsync(dir.get());
    return 0;
}

int makeDirectories(const std::string& dir, mode_t mode) {
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

}  // namespace kit
