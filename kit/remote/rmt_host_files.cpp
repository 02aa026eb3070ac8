// A remote host's files over the protocol.
#include "kit/remote/rmt_host_files.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

namespace kit::remote {

// Up to the read that comes back empty: a file under /proc may answer
// short before its end.  Without blocking, so that a FIFO planted there
// does not hold the server.
int RmtHostFiles::read(const std::string& path, std::string& text, size_t limit) {
    text.clear();
    int r = session_.open(path, O_RDONLY | O_NONBLOCK);
    if (r < 0) return r;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        ssize_t got = session_.read(chunk.data(), chunk.size());
        if (got < 0) return static_cast<int>(got);
        if (got == 0) return 0;
        text.append(chunk.data(), static_cast<size_t>(got));
        if (text.size() > limit) return -EFBIG;
    }
}

int RmtHostFiles::append(const std::string& path, const std::string& text) {
    int r = session_.open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK);
    if (r < 0) return r;
    ssize_t put = session_.write(text.data(), text.size());
    if (put < 0) return static_cast<int>(put);
    return static_cast<size_t>(put) == text.size() ? 0 : -EIO;
}

int RmtHostFiles::empty(const std::string& path) {
    int r = session_.open(path, O_WRONLY | O_TRUNC | O_NONBLOCK);
    return r < 0 ? r : 0;
}

}  // namespace kit::remote
