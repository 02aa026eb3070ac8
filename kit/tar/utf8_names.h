// The locale TAR.EXE reads and writes names in: UTF-8 whatever the
// environment says, as a pax header holds them, so that no name is refused
// for its characters.
#pragma once

namespace kit::tar {

// The environment's locale with UTF-8 characters (C.UTF-8's where its own
// are others).  Called once, at the start, before any other thread.
void useUtf8Names();

}  // namespace kit::tar
