// The destination drive and directory prompts of a redirected extract, and
// the return to the starting drive and directory.
#include "redirection.h"

#include <cstring>

#include "shell/console.h"
#include "shell/emit.h"
#include "shell/text.h"

namespace {

const char driveLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int directorySize = 128;
constexpr char directoryPrompt[] = "Enter destination directory:                                    ";
static_assert(sizeof directoryPrompt - 1 == 64, "the prompt and 36 blanks");

ULONG startingDrive;
char startingDirectory[directorySize];
// A starting directory too long for the 128 bytes is kept here instead, so
// that the run still comes back to it.
char longStartingDirectory[4096];
const char* startingPlace = startingDirectory;

char destinationLetter;
char destinationDirectory[directorySize];
char reportedDirectory[directorySize];

// 1 for A to 26 for Z; 0, which names no drive, for any other key.
ULONG driveNumber(char key) {
    if (key < 'A' || key > 'Z') return 0;
    return static_cast<ULONG>(strchr(driveLetters, key) - driveLetters) + 1;
}

void refuse(const char* message) {
    errorTone();
    showMessage(message, static_cast<int>(strlen(message)));
    pauseForKey();
}

char letterOf(ULONG drive) { return drive >= 1 && drive <= 26 ? driveLetters[drive - 1] : '?'; }

// The default drive and its current directory, whatever its length; false
// when even the larger buffer cannot hold it.
bool queryStartingPlace() {
    DosQueryCurrentDisk(&startingDrive, nullptr);
    startingPlace = startingDirectory;
    ULONG length = sizeof startingDirectory;
    APIRET rc = DosQueryCurrentDir(startingDrive, startingDirectory, &length);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        length = sizeof longStartingDirectory;
        if (DosQueryCurrentDir(startingDrive, longStartingDirectory, &length) != NO_ERROR) return false;
        startingPlace = longStartingDirectory;
    } else if (rc != NO_ERROR) {
        startingDirectory[0] = '\0';
    }
    return true;
}

void askDestinationDrive() {
    for (;;) {
        writeText(questionRow, 0, "Enter letter of destination drive:", 34);
        placeCursor(questionRow, 36);
        char key = upperKey(readKey());
        ULONG wanted = driveNumber(key);
        DosSetDefaultDisk(wanted);
        ULONG current = 0;
        DosQueryCurrentDisk(&current, nullptr);
        if (current == wanted) {
            destinationLetter = key;
            break;
        }
    }
    writeText(questionRow, 36, &destinationLetter, 1);
}

// Until the directory typed is the one the system reports as current.
void askDestinationDirectory() {
    for (;;) {
        writeText(questionRow + 1, 0, directoryPrompt, 64);
        placeCursor(questionRow + 1, 30);
        readLongLine(destinationDirectory, sizeof destinationDirectory);
        DosCreateDir(destinationDirectory, nullptr);
        DosSetCurrentDir(destinationDirectory);
        ULONG length = sizeof reportedDirectory;
        if (DosQueryCurrentDir(driveNumber(destinationLetter), reportedDirectory, &length) != NO_ERROR)
            reportedDirectory[0] = '\0';
        else if (strcmp(reportedDirectory, destinationDirectory) == 0)
            return;
    }
}

}  // namespace

Redirection setUpRedirection() {
    if (!queryStartingPlace()) {
        refuse("The current directory is too long to return to; nothing was done.");
        return Redirection::refused;
    }
    // The script's way back must fit one line, or the script is refused
    // before any of its lines is written.
    if (scriptMode == 1 && strlen(startingPlace) + strlen("CHDIR \r\n") >= sizeof scriptLine) {
        refuse("The current directory is too long for a .CMD line; nothing was done.");
        return Redirection::refused;
    }
    askDestinationDrive();
    DosSetCurrentDir("\\");
    askDestinationDirectory();
    if (scriptMode == 1) {
        if (!writeScriptLine("%c:\r\n", destinationLetter) || !writeScriptLine("CHDIR \\\r\n") ||
            !writeScriptLine("CHDIR %s\r\n", destinationDirectory))
            return Redirection::failed;
        showMessage("Command has been written to .CMD file.", 55);
    }
    return Redirection::ready;
}

void restoreRedirection() {
    if (scriptMode == 1 && writeScriptLine("%c:\r\n", letterOf(startingDrive)) && writeScriptLine("CHDIR \\\r\n"))
        writeScriptLine("CHDIR %s\r\n", startingPlace);
    DosSetDefaultDisk(startingDrive);
    DosSetCurrentDir("\\");
    DosSetCurrentDir(startingPlace);
}
