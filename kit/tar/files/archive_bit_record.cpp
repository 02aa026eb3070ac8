// The archive-bit record's file read, and changed under its lock.
#include "kit/tar/files/archive_bit_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/common/files.h"

namespace kit::tar {

namespace {

std::string recordPath(const std::string& stateDirectory) { return stateDirectory + "/kovranex/archive-bits"; }

// The whole file read straight into a buffer of its own and parsed into
// out; 0, or errno (EILSEQ: no record, why says how).
int readRecord(int fd, const struct stat& st, ArchiveBits& out, std::string& why) {
    PageBuffer buffer;
    if (!buffer.allocate(static_cast<size_t>(st.st_size) + 1)) return ENOMEM;  // a byte more, to see the end
    populate(buffer.data(), buffer.size());
    for (size_t done = 0;;) {
        if (done == buffer.size()) {  // it grew since
            PageBuffer larger;
            if (!larger.allocate(done * 2)) return ENOMEM;
            std::memcpy(larger.data(), buffer.data(), done);
            buffer = std::move(larger);
        }
        ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return parseBits(std::move(buffer), done, out, why) ? 0 : EILSEQ;
        done += static_cast<size_t>(got);
    }
}

// The run appended at byte at (a run cut off there before is cut away)
// and synced; 0 or errno.  A run that fails is cut away again where it
// can be (else it is a run cut off, which the next one cuts away).
int appendRun(int fd, const struct stat& st, size_t at, const std::string& run) {
    if (static_cast<size_t>(st.st_size) > at && ftruncate(fd, static_cast<off_t>(at)) != 0) return errno;
    int e = 0;
    for (size_t done = 0; done < run.size() && e == 0;) {
        ssize_t put = ::pwrite(fd, run.data() + done, run.size() - done, static_cast<off_t>(at + done));
        if (put < 0 && errno != EINTR) e = errno;
        if (put == 0) e = EIO;
        if (put > 0) done += static_cast<size_t>(put);
    }
    if (e == 0 && fdatasync(fd) != 0) e = errno;
    if (e != 0) {
        const bool cutAway = ftruncate(fd, static_cast<off_t>(at)) == 0;
        (void)cutAway;
    }
    return e;
}

}  // namespace

bool loadBits(const std::string& stateDirectory, ArchiveBits& out, std::string& why, RecordStamp* stamp) {
    out.clear();
    if (stamp) *stamp = RecordStamp{};
    const std::string path = recordPath(stateDirectory);
    Fd fd;
    struct stat st;
    int e = openRegularFile(path, O_RDONLY, fd, &st);
    if (e == ENOENT) return true;
    if (e == 0) e = readRecord(fd.get(), st, out, why);
    if (e != 0) {
        why = path + ": " + (e == EILSEQ ? why : std::strerror(e));
        return false;
    }
    if (stamp) *stamp = RecordStamp{std::move(fd), static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool updateBits(const std::string& stateDirectory, const std::function<void(ArchiveBits&)>& change, std::string& why,
                ArchiveBits* loaded, const RecordStamp* stamp) {
    std::string dir = stateDirectory + "/kovranex";
    if (int e = kit::makeDirectories(dir, 0700); e != 0) {
        why = "cannot create " + dir + ": " + std::strerror(e);
        return false;
    }
    const std::string path = recordPath(stateDirectory);
    std::string lockPath = path + ".lock";
    Fd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.ok() || flock(lock.get(), LOCK_EX) != 0) {
        why = "cannot lock " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    // A record that cannot be read is replaced (its loss was said when
    // the backup began).
    ArchiveBits fresh;
    ArchiveBits* bits = &fresh;
    Fd file;
    struct stat st {};
    std::string text, unread;
    bool appendable = false;
    int e = openRegularFile(path, O_RDWR, file, &st);
    const bool writable = e == 0;
    // One that is not ours to write is read, and replaced.
    if (e != 0 && e != ENOENT && e != EINVAL) e = openRegularFile(path, O_RDONLY, file, &st);
    if (e == 0) {
        if (loaded && stamp && stamp->file.ok() && stamp->device == static_cast<uint64_t>(st.st_dev) &&
            stamp->inode == static_cast<uint64_t>(st.st_ino) &&
            readToEnd(file.get(), static_cast<off_t>(loaded->wholeBytes()), text) == 0 &&
            readRuns(text, *loaded, unread))
            bits = loaded;
        else if (readRecord(file.get(), st, fresh, unread) != 0)
            fresh.clear();
        appendable = writable && bits->version() == 2;
    }
    change(*bits);
    if (appendable && bits->changes().empty()) return true;
    const std::string run = appendable ? formatRun(bits->changes()) : std::string();
    if (appendable && bits->wholeBytes() - bits->baseBytes() + run.size() <= bits->baseBytes() / 4) {
        if (e = appendRun(file.get(), st, bits->wholeBytes(), run); e != 0) {
            why = "cannot write " + path + ": " + std::strerror(e);
            return false;
        }
        return true;
    }
    if (e = kit::replaceFile(path, formatBits(*bits)); e != 0) {
        why = "cannot write " + path + ": " + std::strerror(e);
        return false;
    }
    return true;
}

}  // namespace kit::tar
