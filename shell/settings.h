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

// One text field of the record: where it lies, its name as the menus call
// it, and its default ("" when it starts empty).
struct TextField {
    size_t offset;
    size_t width;
    const char* name;
    const char* defaultText;
};
constexpr int textFieldCount = 23;
extern const TextField textFields[textFieldCount];

// The texts of the four backup procedures, indexed by backupProcedure.
extern const char* const procedureTexts[4];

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

// How long a configuration file locked by another copy (saving it) is
// waited for before giving up, and how often it is tried meanwhile.
constexpr ULONG lockWaitMilliseconds = 3000;
constexpr ULONG lockPollMilliseconds = 50;

void setDefaultSettings();
// Loads the record from configFileName at start-up, or sets the defaults,
// asks for the tool path and saves when there is no such file.  False when
// the file is there but cannot be used (in use by another program, or not
// a regular file): it is left untouched, the reason has been shown, and
// the program ends.
bool loadSettings();
void saveSettings();
// Writes the record to configFileName without a word on the screen.
APIRET writeSettingsFile(const char** failedStep);
void deriveProgramPaths();
void copyRunOptions();
// A stored setting took a new value: the change flag and the success tone.
void markSettingsChanged();
// A save point: saves when settingsChanged is 1.
void saveIfChanged();

// After any read of outside bytes into the record: every text ends within
// its field, and the backup procedure is one of the four.
void sanitizeSettings(Settings& record);
// Every text field holding a control character (below 0x20, or 0x7F) takes
// its default, each named in a message with the pause; the number of such
// fields.
int refuseControlCharacters(Settings& record);
// Whether a tool path could have been typed: not empty, and short enough
// for both program paths.
bool toolPathUsable(const char* path);

// Opens a configuration file for reading with the arguments of start-up,
// waiting while another program holds it.
APIRET openSettingsForRead(const char* name, HFILE* handle);

// The tool path question of a first start, and of the Configure menu:
// the typed text with its closing "\" when it fits (true), or a refusal.
bool acceptToolPath(const char* typed, char* result);
