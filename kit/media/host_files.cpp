// This machine's files for the lock.
#include "kit/media/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kit/common/fd.h"
#include "kit/common/files.h"

namespace kit::media {

namespace {

class LocalFiles : public HostFiles {
public:
    int read(const std::string& path, std::string& text, size_t limit) override {
        Fd fd = openRegular(path, O_RDONLY);
        if (!fd.ok()) return -errno;
        text.clear();
        char chunk[16 * 1024];
        for (;;) {
            ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -errno;
            if (r == 0) return 0;
            text.append(chunk, static_cast<size_t>(r));
            if (text.size() > limit) return -EFBIG;
        }
    }
    int append(const std::string& path, const std::string& text) override {
        Fd fd = openRegular(path, O_WRONLY | O_CREAT | O_APPEND);
        if (!fd.ok()) return -errno;
        int e = writeAll(fd.get(), text);
        return e == 0 ? 0 : -e;
    }
    int empty(const std::string& path) override {
        Fd fd = openRegular(path, O_WRONLY | O_TRUNC);
        return fd.ok() ? 0 : -errno;
    }

private:
    // Without blocking and without following a link; a FIFO or a device
    // planted there is refused before anything is read or written.
    static Fd openRegular(const std::string& path, int flags) {
        Fd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
        struct stat st;
        if (fd.ok() && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
            fd.reset();
            errno = EINVAL;
        }
        return fd;
    }
};

}  // namespace

HostFiles& localFiles() {
    static LocalFiles files;
    return files;
}

}  // namespace kit::media
