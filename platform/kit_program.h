// The first argument word a kit program is given, the same whether the
// shell runs its command at once or kovranex-run runs it from a script.
#pragma once

namespace platform {

// The bare name "TAR.EXE" or "TAPE.EXE" for a program path ending in one of
// them, except the path as written when the argument text's first word is
// FILE or BLOCK (the positioning commands name their program in full); the
// path as written for any other program.  The result is the path itself or
// a static text.
const char* kitArgumentZero(const char* programPath, const char* argumentText);

}  // namespace platform
