// The choice of medium: remote by its name, a drive by its device node,
// else an image file.
#include "kit/opener/tape_open.h"

#include <sys/stat.h>

#include "kit/media/image_tape.h"
#include "kit/media/st_drive.h"
#include "kit/remote/remote_tape.h"

namespace kit::opener {

media::TapeResult openTape(const media::TapeEnvironment& env, media::TapeAccess access, media::OpenedTape& out) {
    std::string path = env.devicePath();
    // [user@]host:path: a drive or an image on another host.
    if (remote::parseRemoteName(path)) return remote::openRemoteTape(env, access, out);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        std::unique_ptr<media::StDrive> drive;
        if (media::TapeResult r = media::StDrive::open(media::linuxMtio(), path, access, env.waitMs, drive); !r.ok())
            return r;
        out.medium = std::move(drive);
        return {};
    }
    return media::openImageTape(env, path, access, out);
}

}  // namespace kit::opener
