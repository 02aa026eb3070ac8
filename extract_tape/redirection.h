// Redirected extraction: moving to a destination drive and directory chosen
// at the prompts before the extract command, and back to the starting drive
// and directory after it, with the matching lines in the .CMD script.
#pragma once

// Asks for the destination drive and directory below the menu, creates the
// directory and makes both current; in GENERATE .CMD FILE mode writes the
// drive and CHDIR lines and the notice.  False when the starting directory
// could not be returned to (then nothing has moved and nothing is written;
// the error tone, a message and the pause have been given).
bool setUpRedirection();

// Back to the drive and directory current before setUpRedirection, with
// the lines that do the same in the script.
void restoreRedirection();
