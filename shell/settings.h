// The stored options: the 276-byte Settings record, which is byte for byte
// the configuration file, its change flag and file name, and the working
// values derived from it (program paths and per-run copies).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

#pragma pack(push, 1)
struct Settings {
    char progressOption[3];
    char recordNumbersOption[3];
    char extendedAttributesOption[3];
    char timeStampsOption[4];
    char multiVolumeOption[3];
    char tapeDirectoryOption[3];
    char tapeDirectoryFile[31];
    char dumpFile[31];
    char blockSize[5];
    char blockingFactor[4];
    char compressOption[3];
    char noSubdirectoriesOption[3];
    int32_t backupProcedure;  // least significant byte first
    char optionW[3];
    char absolutePathsOption[3];
    char optionG[3];
    char optionGValue[3];
    char fileSpec[31];
    char toolPath[31];
    char includeOption[3];
    char includeListFile[31];
    char excludeOption[3];
    char excludeListFile[31];
    char editorPath[31];
    char reserved[3];
};
#pragma pack(pop)

static_assert(sizeof(Settings) == 276);
static_assert(offsetof(Settings, progressOption) == 0);
static_assert(offsetof(Settings, recordNumbersOption) == 3);
static_assert(offsetof(Settings, extendedAttributesOption) == 6);
static_assert(offsetof(Settings, timeStampsOption) == 9);
static_assert(offsetof(Settings, multiVolumeOption) == 13);
static_assert(offsetof(Settings, tapeDirectoryOption) == 16);
static_assert(offsetof(Settings, tapeDirectoryFile) == 19);
static_assert(offsetof(Settings, dumpFile) == 50);
static_assert(offsetof(Settings, blockSize) == 81);
static_assert(offsetof(Settings, blockingFactor) == 86);
static_assert(offsetof(Settings, compressOption) == 90);
static_assert(offsetof(Settings, noSubdirectoriesOption) == 93);
static_assert(offsetof(Settings, backupProcedure) == 96);
static_assert(offsetof(Settings, optionW) == 100);
static_assert(offsetof(Settings, absolutePathsOption) == 103);
static_assert(offsetof(Settings, optionG) == 106);
static_assert(offsetof(Settings, optionGValue) == 109);
static_assert(offsetof(Settings, fileSpec) == 112);
static_assert(offsetof(Settings, toolPath) == 143);
static_assert(offsetof(Settings, includeOption) == 174);
static_assert(offsetof(Settings, includeListFile) == 177);
static_assert(offsetof(Settings, excludeOption) == 208);
static_assert(offsetof(Settings, excludeListFile) == 211);
static_assert(offsetof(Settings, editorPath) == 242);
static_assert(offsetof(Settings, reserved) == 273);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "backupProcedure is stored little-endian");

extern Settings settings;
extern int32_t settingsChanged;
extern char configFileName[32];

extern char tarProgram[32];
extern char tapeProgram[32];
extern char runProgressOption[3];
extern char runRecordNumbersOption[3];
extern char runFileSpec[31];
extern char runNoSubdirectoriesOption[3];
extern char runAbsolutePathsOption[3];

// The longest tool path, closing "\" included, that leaves room for
// "TAPE.EXE" in the 32-byte program paths.
constexpr size_t toolPathLimit = sizeof tarProgram - 1 - 8;

void setDefaultSettings();
void loadSettings();
void saveSettings();
// Writes the record to configFileName without a word on the screen.
APIRET writeSettingsFile(const char** failedStep);
void deriveProgramPaths();
void copyRunOptions();
// After any read of outside bytes into the record: every text ends within
// its field, and the backup procedure is one of the four.
void sanitizeSettings(Settings& record);

// The open arguments of a configuration file read (start-up and the
// Configure menu alike).
APIRET openSettingsForRead(const char* name, HFILE* handle);

// The tool path question of a first start, and of the Configure menu:
// the typed text with its closing "\" when it fits (true), or a refusal.
bool acceptToolPath(const char* typed, char* result);
