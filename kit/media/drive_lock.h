// Keeping one kit program at a time on a tape: the exclusive lock on the
// image itself (so every path to one image meets the same lock), and for
// an image file the holder lock beside it that programs on other hosts
// take through the tape server (holder_lock.h), waited for briefly before
// the drive counts as busy.  A real drive needs no lock of ours: st lets
// one program at a time open a drive, under any of its device names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/media/image_store.h"
#include "kit/media/tape_medium.h"

namespace kit::media {

// How long a kit program waits for a drive another one holds.
constexpr int kDefaultDriveWaitMs = 2000;

// Calls attempt until it returns true or waitMs have passed, polling a few
// times a second; returns the last answer.
bool pollFor(int waitMs, const std::function<bool()>& attempt);

// Takes the store's drive lock, held until the store is destroyed; Busy
// when another program still holds it after waitMs.
TapeResult lockImage(ImageStore& store, int waitMs);

// Takes both locks of the image file at path, within waitMs: the drive
// lock, then the holder lock in the image's directory, which the store
// keeps and releases when it is destroyed.  Where no holder lock can be
// made (a directory that cannot be written) the drive lock is all: no
// program elsewhere can make one there either, so none writes the image.
TapeResult lockImageFile(FileImageStore& store, const std::string& path, int waitMs, std::vector<std::string>& notices);

}  // namespace kit::media
