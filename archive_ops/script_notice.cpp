// The notice after an operation menu's command line in the script.
#include "script_notice.h"

#include "shell/emit.h"

void noticeAfterScriptLine(bool written) {
    if (written || lastScriptWrite() != ERROR_BUFFER_OVERFLOW) showScriptNotice();
}
