// Reading, replacing and placing files.
#include "kit/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "kit/common/fd.h"

namespace kit {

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

std::string parentDirectory(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int readWholeFile(const std::string& path, std::string& text) {
    // Only a regular file of ours: never a name planted to lead elsewhere
    // (a fifo would block, a device never end).
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.ok()) return errno;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return EINVAL;
    text.clear();
    char chunk[65536];
    for (;;) {
        ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return 0;
        text.append(chunk, static_cast<size_t>(r));
    }
}

int replaceFile(const std::string& path, const std::string& text) {
    std::string pattern = path + ".XXXXXX";
    int e = 0;
    {
        Fd fd(mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd.ok()) return errno;
        e = writeAll(fd.get(), text);
        if (e == 0 && fsync(fd.get()) != 0) e = errno;
        if (::close(fd.release()) != 0 && e == 0) e = errno;
    }
    if (e == 0 && std::rename(pattern.c_str(), path.c_str()) != 0) e = errno;
    if (e != 0) {
        ::unlink(pattern.c_str());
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
