// DosQueryCurrentDisk, DosQueryCurrentDir, DosSetDefaultDisk,
// DosSetCurrentDir and DosCreateDir over the drive model.
#include <cstring>

#include "drive_model.h"

using platform::drives;

APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* logicalMap) {
    if (drive) *drive = drives().defaultDrive();
    if (logicalMap) {
        *logicalMap = 0;
        // Bit 0 stands for A: and bit 25 for Z:, so a model with just C: and Z: gives 4 + 33554432
        // = 33554436.
        for (int d = 1; d <= 26; ++d)
            if (drives().hasDrive(d)) *logicalMap |= 1u << (d - 1);
    }
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG drive, char* buffer, ULONG* length) {
    if (!length) return ERROR_INVALID_PARAMETER;
    // Drive 0 asks for the default drive.
    int d = drive == 0 ? drives().defaultDrive() : static_cast<int>(drive);
    if (!drives().hasDrive(d)) return ERROR_INVALID_DRIVE;
    std::string dir = drives().currentDir(d);
    // The size counts the terminator: "a\b" needs 4 bytes, a drive at its root 1. A null buffer is
    // a way to ask for that size, which comes back in length along with the error. On success
    // length is left as it was.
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
