// The system calls the menus are written against: video, keyboard, speaker,
// files, programs, drives and directories, each under its own name, carried
// out by the replaceable backend of backend.h and the drive model.
#pragma once

#include <cstdint>

typedef uint32_t APIRET;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef int HFILE;
typedef USHORT HVIO;
typedef USHORT HKBD;

// Return codes, numbered as the original services number them.
enum : APIRET {
    NO_ERROR = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DRIVE = 15,
    ERROR_CURRENT_DIRECTORY = 16,
    ERROR_WRITE_PROTECT = 19,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_OPEN_FAILED = 110,  // the name is not a regular file (a directory, FIFO or device)
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_DISK_FULL = 112,
    ERROR_BAD_EXE_FORMAT = 193,
    ERROR_FILENAME_EXCED_RANGE = 206,
};

// DosOpen: what to do when the file exists (low nibble) or is new (high nibble).
enum : ULONG {
    OPEN_ACTION_FAIL_IF_EXISTS = 0x0000,
    OPEN_ACTION_OPEN_IF_EXISTS = 0x0001,
    OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002,
    OPEN_ACTION_FAIL_IF_NEW = 0x0000,
    OPEN_ACTION_CREATE_IF_NEW = 0x0010,
};

// DosOpen: the open mode.
enum : ULONG {
    OPEN_ACCESS_READONLY = 0x0000,
    OPEN_ACCESS_WRITEONLY = 0x0001,
    OPEN_ACCESS_READWRITE = 0x0002,
    OPEN_SHARE_DENYREADWRITE = 0x0010,
    OPEN_SHARE_DENYWRITE = 0x0020,
    OPEN_SHARE_DENYREAD = 0x0030,
    OPEN_SHARE_DENYNONE = 0x0040,
    OPEN_FLAGS_NOINHERIT = 0x0080,
    OPEN_FLAGS_SEQUENTIAL = 0x0100,
    OPEN_FLAGS_NO_CACHE = 0x1000,
    OPEN_FLAGS_FAIL_ON_ERROR = 0x2000,
};

// DosOpen: the action taken, returned through its third argument.
enum : ULONG { FILE_EXISTED = 1, FILE_CREATED = 2, FILE_TRUNCATED = 3 };

// File attributes.
enum : ULONG { FILE_NORMAL = 0x0000, FILE_ARCHIVED = 0x0020 };

// DosExecPgm: run synchronously.
enum : ULONG { EXEC_SYNC = 0 };

// DosQueryPathInfo: the fully qualified name (here the host path).
enum : ULONG { FIL_QUERYFULLNAME = 5 };

// One keystroke; the character code comes first.  A function or cursor key
// has chChar 0 or 0xE0 and its scan code in chScan.
struct KBDKEYINFO {
    UCHAR chChar;
    UCHAR chScan;
    UCHAR fbStatus;
    UCHAR bNlsShift;
    USHORT fsState;
    ULONG time;
};

// The length of the line buffer (the closing Enter counted) and the number
// of characters typed.
struct STRINGINBUF {
    USHORT cb;
    USHORT cchIn;
};

struct RESULTCODES {
    ULONG codeTerminate;  // 0 when the program ended by itself
    ULONG codeResult;     // its exit code
};

// Video and keyboard (handle 0 throughout).
APIRET VioWrtCharStr(const char* text, USHORT cells, USHORT row, USHORT col, HVIO h);
APIRET VioSetCurPos(USHORT row, USHORT col, HVIO h);
APIRET VioGetCurPos(USHORT* row, USHORT* col, HVIO h);
APIRET VioScrollUp(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, const BYTE* cell, HVIO h);
APIRET KbdCharIn(KBDKEYINFO* key, USHORT wait, HKBD h);
APIRET KbdStringIn(char* buffer, STRINGINBUF* length, USHORT wait, HKBD h);
APIRET DosBeep(ULONG frequency, ULONG duration);
// Waits; a test double may only count the time.
APIRET DosSleep(ULONG milliseconds);

// Files.  Names go through the drive model.
APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG size, ULONG attribute, ULONG openFlags,
               ULONG openMode, void* eaop);
APIRET DosRead(HFILE handle, void* buffer, ULONG length, ULONG* actual);
APIRET DosWrite(HFILE handle, const void* buffer, ULONG length, ULONG* actual);
APIRET DosSetFileSize(HFILE handle, ULONG size);
APIRET DosClose(HFILE handle);
APIRET DosDelete(const char* name);
APIRET DosQueryPathInfo(const char* name, ULONG level, void* buffer, ULONG size);

// Programs.  The argument block is the program name, NUL, the argument
// text, NUL, NUL; the text is split into words at runs of blanks.
APIRET DosExecPgm(char* failName, LONG failNameLength, ULONG flags, const char* args, const char* env,
                  RESULTCODES* result, const char* program);

// Drives (1 = A) and directories.
APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* logicalMap);
APIRET DosQueryCurrentDir(ULONG drive, char* buffer, ULONG* length);
APIRET DosSetDefaultDisk(ULONG drive);
APIRET DosSetCurrentDir(const char* path);
APIRET DosCreateDir(const char* path, void* eaop);

// A short text for a return code, for messages that say why.
const char* platformErrorText(APIRET rc);

// Whether two names, or a name and an open file, are one file (the same
// device and inode), however they are written.
bool sameFile(const char* a, const char* b);
bool sameFile(const char* name, HFILE handle);

// Removes the temporary file of every replacement still being written;
// safe in a signal handler.
void removeTemporaryFiles();
