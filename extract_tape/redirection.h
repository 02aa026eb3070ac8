// Redirected extraction: moving to a destination drive and directory chosen
// at the prompts before the extract command, and back to the starting drive
// and directory after it, with the matching lines in the .CMD script.
#pragma once

enum class Redirection {
    refused,  // nothing has moved and nothing is written; the message and the pause were given
    failed,   // a script line could not be written: the script is closed, the message shown
    ready,    // the destination is current, and in the script too
};

// Asks for the destination drive and directory below the menu, creates the
// directory and makes both current; in GENERATE .CMD FILE mode writes the
// drive and CHDIR lines and the notice.  Refused when the starting
// directory could not be returned to.
Redirection setUpRedirection();

// Back to the drive and directory current before setUpRedirection, with
// the lines that do the same in the script while it is still written.
void restoreRedirection();
