// The choice of medium: remote by its name, a drive by its device node,
// else an image file.
#include "kit/opener/tape_open.h"

#include <sys/stat.h>

#include <cctype>

#include "kit/media/image_tape.h"
#include "kit/media/st_drive.h"
#include "kit/remote/remote_tape.h"

namespace kit::opener {

namespace {

// A TAPE that can only be a slip, which would otherwise make a blank image
// of that name here: a drive letter with no file after it, or one the
// drive map does not hold (a name of a mapped drive was translated before
// this), or a name that begins with ':' or '-'.
bool slip(const std::string& tape, std::string& why) {
    if (tape.empty()) return false;
    if (tape[0] == ':' || tape[0] == '-') {
        why = "TAPE=" + tape + " is no tape: a tape name may not begin with '" + tape[0] + "'";
        return true;
    }
    if (tape.size() < 2 || tape[1] != ':' || !std::isalpha(static_cast<unsigned char>(tape[0]))) return false;
    std::string drive(1, static_cast<char>(std::toupper(static_cast<unsigned char>(tape[0]))));
    if (tape.find_first_not_of("\\/", 2) == std::string::npos)
        why = "TAPE=" + tape + " names the drive " + drive + ": but no tape image on it";
    else
        why = "TAPE=" + tape + " names the drive " + drive + ":, which the drive map does not hold";
    return true;
}

}  // namespace

media::TapeResult openTape(const media::TapeEnvironment& env, media::TapeAccess access, media::OpenedTape& out) {
    if (std::string why; slip(env.tape, why)) return media::TapeResult::fail(media::TapeCondition::Invalid, why);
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
