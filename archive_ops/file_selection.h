// The five file selection items shared by every operation menu, their
// dialogs, the offer to edit a list file, and the four TAR.EXE argument
// strings built from the stored options.
#pragma once

// Room for a three-character option, a blank and a 30-character name.
extern char blockingArg[35];
extern char tapeDirectoryArg[35];
extern char selectionArg[35];
extern char excludeArg[35];

void editFileSpec();
void editRunFileSpec();
void askInclude();
void editIncludeListFile();
void askExclude();
void editExcludeListFile();
void offerListEdit(const char* listFile);
// Runs the editor on the list file, named by its host path.
void runEditor(const char* listFile);
void assembleArguments(const char* fileSpecText);

// Which files-to-process text (fileSpec or runFileSpec) an operation
// menu shows, edits and passes.
enum class FileSpecUse { stored, perRun };

// Draws items 1 to 5 on rows 4 to 8 with their current values.
void drawFileSelectionItems(FileSpecUse use);
// Carries out item 1 to 5 for key; false for any other key.
bool runFileSelectionItem(char key, FileSpecUse use);
