// Not built yet: the main menu answers this key with the error tone.
#include "shell/console.h"
#include "shell/menus.h"

void tapeFormatMenu() { errorTone(); }
