// DosOpen, DosRead, DosWrite, DosSetFileSize, DosClose, DosDelete and
// DosQueryPathInfo on host files.  Only regular files are opened, and never
// in a way that can block.  Deny-read-write sharing is an exclusive lock; a
// file opened to be replaced is written to a temporary file beside it and
// renamed into place when it is closed, so a failure never leaves it half
// written.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "drive_model.h"
#include "platform.h"
#include "return_codes.h"

namespace {

using platform::rcOfErrno;

// Opens host files under handles that are the descriptors themselves, with openFiles recording
// what each one needs at close. DosOpen takes one of two routes: openRegular for a file used in
// place, openReplacement for one written to a temporary file. DosRead, DosWrite and DosSetFileSize
// work on the descriptor, and DosWrite records a failure for DosClose, which then deletes the
// temporary file instead of renaming it. A replacement therefore takes its final name only in
// DosClose. Names of temporary files are also kept in temporaryNames, from which
// removeTemporaryFiles deletes them.
struct OpenFile {
    int fd = -1;
    int lockFd = -1;     // the replaced file, held locked while we write its successor
    std::string target;  // replacement: the file that the temporary one becomes
    // Empty for a file opened in place; DosClose tells the two kinds apart by this.
    std::string temporary;
    bool writeFailed = false;
};

std::map<HFILE, OpenFile>& openFiles() {
    static std::map<HFILE, OpenFile> files;
    return files;
}

// The temporary files of replacements still open, in plain buffers that a
// signal handler may read.
constexpr int temporarySlots = 4;
char temporaryNames[temporarySlots][PATH_MAX];

void rememberTemporary(const std::string& name) {
    for (auto& slot : temporaryNames)
        if (slot[0] == '\0' && name.size() < sizeof slot) {
            memcpy(slot, name.c_str(), name.size() + 1);
            return;
        }
}

void forgetTemporary(const std::string& name) {
    for (auto& slot : temporaryNames)
        if (name == slot) slot[0] = '\0';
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

APIRET openRc(int e, const std::string& host) {
    return e == ENOENT ? missingRc(host) : rcOfErrno(e, ERROR_ACCESS_DENIED);
}

// An exclusive lock conflicts with any other lock, a shared one only with an exclusive one; 0
// makes openRegular take no lock.
int lockFor(ULONG mode) {
    switch (mode & 0x70) {
    case OPEN_SHARE_DENYREADWRITE: return LOCK_EX;
    case OPEN_SHARE_DENYWRITE: return LOCK_SH;
    default: return 0;
    }
}

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens host without blocking (a FIFO or a device would), refuses anything
// but a regular file, and takes the lock of the sharing mode.  A file that
// was replaced by a rename between the open and the lock is opened again,
// so the lock is always on the file the name now holds.
APIRET openRegular(const std::string& host, int flags, int how, int& fd) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) return openRc(errno, host);
        struct stat opened, named;
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            close(fd);
            return ERROR_OPEN_FAILED;
        }
        // Non-blocking mode was needed only for the open itself, so reads and writes get the
        // normal mode back.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (how != 0 && flock(fd, how | LOCK_NB) != 0) {
            close(fd);
            return ERROR_SHARING_VIOLATION;
        }
        if (stat(host.c_str(), &named) == 0 && sameInode(opened, named)) return NO_ERROR;
        close(fd);
        // The name now belongs to another file, so with O_EXCL still set the next open would fail
        // on it.
        flags &= ~(O_CREAT | O_EXCL);
    }
    return ERROR_SHARING_VIOLATION;
}

APIRET openReplacement(const std::string& host, bool exists, ULONG mode, OpenFile& file) {
    // The old file is opened only for its lock and its permissions; its contents are not touched
    // here.
    if (exists)
        if (APIRET rc = openRegular(host, O_RDONLY, lockFor(mode), file.lockFd)) return rc;
    // The temporary file shares the target's directory because rename works only within one file
    // system.
    std::string pattern = host + ".XXXXXX";
    file.fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (file.fd < 0) {
        APIRET rc = openRc(errno, host);
        if (file.lockFd >= 0) close(file.lockFd);
        return rc;
    }
    rememberTemporary(pattern);
    mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    // mkostemp creates the file as 0600, so the permissions are set by hand: those of the old
    // file, or for a new one what open would give, such as 0666 with mask 022 giving 0644.
    mode_t permissions = exists && fstat(file.lockFd, &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask);
    fchmod(file.fd, permissions);
    file.target = host;
    file.temporary = pattern;
    return NO_ERROR;
}

bool identityOf(const char* name, struct stat& st) {
    std::string host;
    return name && platform::drives().translate(name, host) == NO_ERROR && stat(host.c_str(), &st) == 0;
}

}  // namespace

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG size, ULONG attribute, ULONG openFlags,
               ULONG openMode, void* eaop) {
    (void)size;
    (void)attribute;
    (void)eaop;
    if (!name || !handle) return ERROR_INVALID_PARAMETER;
    std::string host;
    if (APIRET rc = platform::drives().translate(name, host)) return rc;

    struct stat st;
    bool exists = stat(host.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return ERROR_OPEN_FAILED;
    ULONG ifExists = openFlags & 0x0F, ifNew = openFlags & 0xF0;
    if (exists && ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_FILE_EXISTS;
    if (!exists && ifNew != OPEN_ACTION_CREATE_IF_NEW) return missingRc(host);

    OpenFile file;
    ULONG taken = FILE_EXISTED;
    // A missing file also comes this way when both actions are set, so a new file too appears
    // under its name only at close.
    if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
        if (APIRET rc = openReplacement(host, exists, openMode, file)) return rc;
        taken = exists ? FILE_TRUNCATED : FILE_CREATED;
    } else {
        int access = (openMode & 7) == OPEN_ACCESS_WRITEONLY   ? O_WRONLY
                     : (openMode & 7) == OPEN_ACCESS_READWRITE ? O_RDWR
                                                               : O_RDONLY;
        // O_EXCL makes the open fail if someone creates the file after the stat above, so
        // FILE_CREATED is true when it is reported.
        int flags = access | (exists ? 0 : O_CREAT | O_EXCL);
        if (APIRET rc = openRegular(host, flags, lockFor(openMode), file.fd)) return rc;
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
    // read may return less than asked, so it repeats until length is reached or the file ends. At
    // the end, a short or zero count comes with NO_ERROR.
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
            // Remembered so that DosClose does not put a partly written replacement in place, even
            // if later writes succeed.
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
    // The next write follows the new end: after cutting 100 bytes to 40 it goes to offset 40.
    if (lseek(handle, 0, SEEK_END) < 0) return rcOfErrno(errno, ERROR_ACCESS_DENIED);
    return NO_ERROR;
}

APIRET DosClose(HFILE handle) {
    auto it = openFiles().find(handle);
    if (it == openFiles().end()) return ERROR_INVALID_HANDLE;
    // Moved out and erased first, so the handle is invalid afterwards whichever step below fails.
    OpenFile file = std::move(it->second);
    openFiles().erase(it);
    APIRET rc = NO_ERROR;
    if (!file.temporary.empty()) {
        if (file.writeFailed) rc = ERROR_WRITE_FAULT;
        // The data must reach the disk before the rename, or a crash could leave the name on an
        // incomplete file.
        if (rc == NO_ERROR && fsync(file.fd) != 0) rc = rcOfErrno(errno, ERROR_WRITE_FAULT);
        if (close(file.fd) != 0 && rc == NO_ERROR) rc = rcOfErrno(errno, ERROR_WRITE_FAULT);
        if (rc == NO_ERROR && rename(file.temporary.c_str(), file.target.c_str()) != 0)
            rc = rcOfErrno(errno, ERROR_ACCESS_DENIED);
        if (rc != NO_ERROR) unlink(file.temporary.c_str());
        forgetTemporary(file.temporary);
    } else if (close(file.fd) != 0) {
        rc = rcOfErrno(errno, ERROR_WRITE_FAULT);
    }
    // Released after the rename: an opener that then locks the old file finds in openRegular that
    // the name has moved on and opens again.
    if (file.lockFd >= 0) close(file.lockFd);
    return rc;
}

APIRET DosDelete(const char* name) {
    if (!name) return ERROR_INVALID_PARAMETER;
    std::string host;
    if (APIRET rc = platform::drives().translate(name, host)) return rc;
    struct stat st;
    // lstat does not follow links, so a symbolic link to a directory is not refused; the link
    // itself is removed.
    if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (unlink(host.c_str()) != 0) return openRc(errno, host);
    return NO_ERROR;
}

APIRET DosQueryPathInfo(const char* name, ULONG level, void* buffer, ULONG size) {
    if (!name || !buffer || level != FIL_QUERYFULLNAME) return ERROR_INVALID_PARAMETER;
    std::string host;
    if (APIRET rc = platform::drives().translate(name, host)) return rc;
    // The terminating zero counts: /a/b needs 5 bytes.
    if (host.size() + 1 > size) return ERROR_BUFFER_OVERFLOW;
    memcpy(buffer, host.c_str(), host.size() + 1);
    return NO_ERROR;
}

// Compares device and inode, so links to one file match; a name that is null, invalid or missing
// gives false.
bool sameFile(const char* a, const char* b) {
    struct stat first, second;
    return identityOf(a, first) && identityOf(b, second) && sameInode(first, second);
}

bool sameFile(const char* name, HFILE handle) {
    struct stat named, opened;
    return openFiles().count(handle) && identityOf(name, named) && fstat(handle, &opened) == 0 &&
           sameInode(named, opened);
}

// Keeps to unlink and the plain buffers, which a signal handler may use; emptying each slot makes
// a second call harmless.
void removeTemporaryFiles() {
    for (auto& slot : temporaryNames)
        if (slot[0] != '\0') {
            unlink(slot);
            slot[0] = '\0';
        }
}
