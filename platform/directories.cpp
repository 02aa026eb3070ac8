// DosQueryCurrentDisk, DosQueryCurrentDir, DosSetDefaultDisk,
// DosSetCurrentDir and DosCreateDir over the drive model.
#include <cstring>

#include "drive_model.h"

using platform::drives;

APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* logicalMap) {
    if (drive) *drive = drives().defaultDrive();
    if (logicalMap) {
        *logicalMap = 0;
        for (int d = 1; d <= 26; ++d)
            if (drives().hasDrive(d)) *logicalMap |= 1u << (d - 1);
    }
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG drive, char* buffer, ULONG* length) {
    if (!length) return ERROR_INVALID_PARAMETER;
    int d = drive == 0 ? drives().defaultDrive() : static_cast<int>(drive);
    if (!drives().hasDrive(d)) return ERROR_INVALID_DRIVE;
    std::string dir = drives().currentDir(d);
    if (!buffer || dir.size() + 1 > *length) {
        *length = static_cast<ULONG>(dir.size() + 1);
        return ERROR_BUFFER_OVERFLOW;
    }
    memcpy(buffer, dir.c_str(), dir.size() + 1);
    return NO_ERROR;
}

APIRET DosSetDefaultDisk(ULONG drive) { return drives().setDefaultDrive(static_cast<int>(drive)); }

APIRET DosSetCurrentDir(const char* path) {
    if (!path) return ERROR_INVALID_PARAMETER;
    return drives().setCurrentDir(path);
}

APIRET DosCreateDir(const char* path, void* eaop) {
    (void)eaop;
    if (!path) return ERROR_INVALID_PARAMETER;
    return drives().createDir(path);
}

const char* platformErrorText(APIRET rc) {
    switch (rc) {
    case NO_ERROR: return "no error";
    case ERROR_FILE_NOT_FOUND: return "file not found";
    case ERROR_PATH_NOT_FOUND: return "path not found";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "invalid handle";
    case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory";
    case ERROR_INVALID_DRIVE: return "no such drive";
    case ERROR_WRITE_PROTECT: return "write protected";
    case ERROR_WRITE_FAULT: return "write fault";
    case ERROR_READ_FAULT: return "read fault";
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    case ERROR_FILE_EXISTS: return "file exists";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_OPEN_FAILED: return "open failed";
    case ERROR_BUFFER_OVERFLOW: return "buffer too small";
    case ERROR_DISK_FULL: return "disk full";
    case ERROR_BAD_EXE_FORMAT: return "not an executable program";
    case ERROR_FILENAME_EXCED_RANGE: return "name too long";
    default: return "system error";
    }
}
