// DosOpen, DosRead, DosWrite, DosSetFileSize, DosClose and DosDelete on host
// files.  Deny-read-write sharing is an exclusive lock; a file opened to be
// replaced is written to a temporary file beside it and renamed into place
// when it is closed, so a failure never leaves it half written.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "drive_model.h"
#include "platform.h"

namespace {

struct OpenFile {
    int fd = -1;
    int lockFd = -1;          // the replaced file, held locked while we write its successor
    std::string target;       // replacement: the file that the temporary one becomes
    std::string temporary;
    bool writeFailed = false;
};

std::map<HFILE, OpenFile>& openFiles() {
    static std::map<HFILE, OpenFile> files;
    return files;
}

APIRET rcOfErrno(int e, APIRET fallback) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EBADF: return ERROR_INVALID_HANDLE;
    default: return fallback;
    }
}

// A missing file is "file not found"; a missing directory on its way is
// "path not found".
APIRET missingRc(const std::string& host) {
    size_t slash = host.rfind('/');
    std::string dir = slash == 0 ? "/" : host.substr(0, slash);
    struct stat st;
    if (slash != std::string::npos && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

int lockFor(ULONG mode) {
    switch (mode & 0x70) {
    case OPEN_SHARE_DENYREADWRITE: return LOCK_EX;
    case OPEN_SHARE_DENYWRITE: return LOCK_SH;
    default: return 0;
    }
}

bool takeLock(int fd, int how) { return how == 0 || flock(fd, how | LOCK_NB) == 0; }

APIRET openReplacement(const std::string& host, bool exists, ULONG mode, OpenFile& file) {
    int how = lockFor(mode);
    if (exists) {
        file.lockFd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.lockFd < 0) return rcOfErrno(errno, ERROR_ACCESS_DENIED);
        if (!takeLock(file.lockFd, how)) {
            close(file.lockFd);
            return ERROR_SHARING_VIOLATION;
        }
    }
    std::string pattern = host + ".XXXXXX";
    file.fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (file.fd < 0) {
        APIRET rc = errno == ENOENT ? missingRc(host) : rcOfErrno(errno, ERROR_ACCESS_DENIED);
        if (file.lockFd >= 0) close(file.lockFd);
        return rc;
    }
    mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    mode_t permissions = exists && fstat(file.lockFd, &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask);
    fchmod(file.fd, permissions);
    file.target = host;
    file.temporary = pattern;
    return NO_ERROR;
}

}  // namespace

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG size, ULONG attribute,
               ULONG openFlags, ULONG openMode, void* eaop) {
    (void)size;
    (void)attribute;
    (void)eaop;
    if (!name || !handle) return ERROR_INVALID_PARAMETER;
    std::string host;
    if (APIRET rc = platform::drives().translate(name, host)) return rc;

    struct stat st;
    bool exists = stat(host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    ULONG ifExists = openFlags & 0x0F, ifNew = openFlags & 0xF0;
    if (exists && ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_FILE_EXISTS;
    if (!exists && ifNew != OPEN_ACTION_CREATE_IF_NEW) return missingRc(host);

    OpenFile file;
    ULONG taken = FILE_EXISTED;
    if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
        if (APIRET rc = openReplacement(host, exists, openMode, file)) return rc;
        taken = exists ? FILE_TRUNCATED : FILE_CREATED;
    } else {
        int access = (openMode & 7) == OPEN_ACCESS_WRITEONLY   ? O_WRONLY
                     : (openMode & 7) == OPEN_ACCESS_READWRITE ? O_RDWR
                                                               : O_RDONLY;
        int flags = access | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL);
        file.fd = open(host.c_str(), flags, 0666);
        if (file.fd < 0) return errno == ENOENT ? missingRc(host) : rcOfErrno(errno, ERROR_ACCESS_DENIED);
        if (!takeLock(file.fd, lockFor(openMode))) {
            close(file.fd);
            return ERROR_SHARING_VIOLATION;
        }
        taken = exists ? FILE_EXISTED : FILE_CREATED;
    }
    *handle = file.fd;
    if (action) *action = taken;
    openFiles()[file.fd] = std::move(file);
    return NO_ERROR;
}

APIRET DosRead(HFILE handle, void* buffer, ULONG length, ULONG* actual) {
    if (actual) *actual = 0;
    if (!openFiles().count(handle)) return ERROR_INVALID_HANDLE;
    ULONG done = 0;
    while (done < length) {
        ssize_t n = read(handle, static_cast<char*>(buffer) + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return rcOfErrno(errno, ERROR_READ_FAULT);
        if (n == 0) break;
        done += n;
    }
    if (actual) *actual = done;
    return NO_ERROR;
}

APIRET DosWrite(HFILE handle, const void* buffer, ULONG length, ULONG* actual) {
    if (actual) *actual = 0;
    auto it = openFiles().find(handle);
    if (it == openFiles().end()) return ERROR_INVALID_HANDLE;
    ULONG done = 0;
    while (done < length) {
        ssize_t n = write(handle, static_cast<const char*>(buffer) + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            it->second.writeFailed = true;
            if (actual) *actual = done;
            return n == 0 ? ERROR_DISK_FULL : rcOfErrno(errno, ERROR_WRITE_FAULT);
        }
        done += n;
    }
    if (actual) *actual = done;
    return NO_ERROR;
}

APIRET DosSetFileSize(HFILE handle, ULONG size) {
    if (!openFiles().count(handle)) return ERROR_INVALID_HANDLE;
    if (ftruncate(handle, size) != 0) return rcOfErrno(errno, ERROR_ACCESS_DENIED);
    if (lseek(handle, 0, SEEK_END) < 0) return rcOfErrno(errno, ERROR_ACCESS_DENIED);
    return NO_ERROR;
}

APIRET DosClose(HFILE handle) {
    auto it = openFiles().find(handle);
    if (it == openFiles().end()) return ERROR_INVALID_HANDLE;
    OpenFile file = std::move(it->second);
    openFiles().erase(it);
    APIRET rc = NO_ERROR;
    if (!file.temporary.empty()) {
        if (file.writeFailed) rc = ERROR_WRITE_FAULT;
        if (rc == NO_ERROR && fsync(file.fd) != 0) rc = rcOfErrno(errno, ERROR_WRITE_FAULT);
        if (close(file.fd) != 0 && rc == NO_ERROR) rc = rcOfErrno(errno, ERROR_WRITE_FAULT);
        if (rc == NO_ERROR && rename(file.temporary.c_str(), file.target.c_str()) != 0)
            rc = rcOfErrno(errno, ERROR_ACCESS_DENIED);
        if (rc != NO_ERROR) unlink(file.temporary.c_str());
    } else if (close(file.fd) != 0) {
        rc = rcOfErrno(errno, ERROR_WRITE_FAULT);
    }
    if (file.lockFd >= 0) close(file.lockFd);
    return rc;
}

APIRET DosDelete(const char* name) {
    if (!name) return ERROR_INVALID_PARAMETER;
    std::string host;
    if (APIRET rc = platform::drives().translate(name, host)) return rc;
    struct stat st;
    if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (unlink(host.c_str()) != 0) return errno == ENOENT ? missingRc(host) : rcOfErrno(errno, ERROR_ACCESS_DENIED);
    return NO_ERROR;
}
