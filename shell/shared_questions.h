// Questions that more than one menu asks.
#pragma once

// "Do you want to process subdirectories?" with its answer lines: 'Y', 'N',
// or 0 after the error tone, message and pause.
char askSubdirectories();

// When a tape directory is kept (tapeDirectoryOption "-D"), asks on row
// whether its file is to be erased too; yes deletes it at once, or writes
// its ERASE line to the script.  False only when that line could not be
// written (the command that was to follow must not be emitted).
bool offerDirectoryFileErase(int row);
