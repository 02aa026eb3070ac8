// errno to return code, return code to text.
#include "return_codes.h"

#include <cerrno>

namespace platform {

namespace {

// Translates host errors into return codes and return codes into message text, through two
// constant tables scanned from the top. A value that a table lacks gets a default: the caller's
// own fallback for an errno, a fixed phrase for a return code. Several errno values share one
// code, so the way back from a code to its errno is lost: ENOSPC, EDQUOT and EFBIG all become
// ERROR_DISK_FULL.
const struct {
    int e;
    APIRET rc;
} errnoCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
    {EBADF, ERROR_INVALID_HANDLE},
    {EEXIST, ERROR_FILE_EXISTS},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {ELIBBAD, ERROR_BAD_EXE_FORMAT},
    {E2BIG, ERROR_INVALID_PARAMETER},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENXIO, ERROR_OPEN_FAILED},
};

const struct {
    APIRET rc;
    const char* text;
} codeTexts[] = {
    {NO_ERROR, "no error"},
    {ERROR_FILE_NOT_FOUND, "file not found"},
    {ERROR_PATH_NOT_FOUND, "path not found"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "invalid handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_INVALID_DRIVE, "no such drive"},
    {ERROR_WRITE_PROTECT, "write protected"},
    {ERROR_WRITE_FAULT, "write fault"},
    {ERROR_READ_FAULT, "read fault"},
    {ERROR_SHARING_VIOLATION, "in use by another program"},
    {ERROR_FILE_EXISTS, "file exists"},
    {ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ERROR_OPEN_FAILED, "not a regular file"},
    {ERROR_BUFFER_OVERFLOW, "buffer too small"},
    {ERROR_DISK_FULL, "disk full"},
    {ERROR_BAD_EXE_FORMAT, "not a program this system can run"},
    {ERROR_FILENAME_EXCED_RANGE, "name too long"},
};

}  // namespace

// The caller picks the fallback to suit what it was doing: checkExecutable passes
// ERROR_FILE_NOT_FOUND, and spawnAndWait passes ERROR_NOT_ENOUGH_MEMORY while it prepares the
// start.
APIRET rcOfErrno(int e, APIRET fallback) {
    for (const auto& entry : errnoCodes)
        if (entry.e == e) return entry.rc;
    return fallback;
}

}  // namespace platform

// The result is a string literal and never null, so callers append it to a message without a test
// and must not free it.
const char* platformErrorText(APIRET rc) {
    for (const auto& entry : platform::codeTexts)
        if (entry.rc == rc) return entry.text;
    return "system error";
}
