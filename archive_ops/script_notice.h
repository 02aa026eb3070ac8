// The notice that follows an operation menu's command line in the script.
#pragma once

// Shows "Command has been written to .CMD file." unless the line was
// refused for its length (which has a message of its own); a failed write
// is not reported.
void noticeAfterScriptLine(bool written);
