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

// Opens the file anew for each call and keeps no descriptor or other state between calls. The
// helpers report errors as positive errno values, which are negated here to meet the HostFiles
// contract.
class LocalFiles : public HostFiles {
public:
    int read(const std::string& path, std::string& text, size_t limit) override {
        Fd fd;
        if (int e = openRegularFile(path, O_RDONLY, fd)) return -e;
        return -readToEnd(fd.get(), 0, text, limit);
    }
    int append(const std::string& path, const std::string& text) override {
        // O_APPEND puts each write at the file's end as it is at that moment, so takers adding
        // lines at once do not overwrite each other.
        Fd fd = openRegular(path, O_WRONLY | O_CREAT | O_APPEND);
        if (!fd.ok()) return -errno;
        int e = writeAll(fd.get(), text);
        return e == 0 ? 0 : -e;
    }
    int empty(const std::string& path) override {
        // Without O_CREAT a missing file is an error, not a new empty file.
        Fd fd = openRegular(path, O_WRONLY | O_TRUNC);
        return fd.ok() ? 0 : -errno;
    }

private:
    // On failure the reason is left in errno beside an Fd that is not ok, so callers must read
    // errno before another call changes it.
    static Fd openRegular(const std::string& path, int flags) {
        Fd fd;
        if (int e = openRegularFile(path, flags, fd)) errno = e;
        return fd;
    }
};

}  // namespace

HostFiles& localFiles() {
    static LocalFiles files;
    return files;
}

}  // namespace kit::media
