// The locale TAR.EXE reads and writes names in: UTF-8 whatever the
// environment says, as a pax header holds them, so that no name is refused
// for its characters.  Linking this file also replaces the C library's
// mbrtowc() for the whole program with one that answers the bytes below
// 0x80 of a UTF-8 locale itself and hands every other call on to the C
// library (utf8_names.cpp says why).
#pragma once

namespace kit::tar {

// The environment's locale with UTF-8 characters (C.UTF-8's where its own
// are others).  Called once, at the start, before any other thread.
void useUtf8Names();

}  // namespace kit::tar
