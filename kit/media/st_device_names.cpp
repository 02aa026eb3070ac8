// Telling the rewinding st device from its twin, and the refusal's words.
#include "kit/media/st_device_names.h"

#include <linux/major.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstring>

namespace kit::media {

// Bit 7 has this meaning only under st's major: there minor 0 rewinds, minor 128 does not.
bool rewindingDeviceNumber(dev_t device) { return major(device) == SCSI_TAPE_MAJOR && (minor(device) & 0x80) == 0; }

bool rewindingDeviceName(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    std::string base = path.substr(path.rfind('/') + 1);
    if (base.size() < 3 || base.compare(0, 2, "st") != 0 || !std::isdigit(static_cast<unsigned char>(base[2])))
        return false;
    size_t at = 2;
    while (at < base.size() && std::isdigit(static_cast<unsigned char>(base[at]))) ++at;
    // One mode letter may end the name: st0 and st12a match, st0la does not.
    return at == base.size() || (at + 1 == base.size() && std::strchr("lma", base[at]));
}

TapeResult rewindingDeviceRefused(const std::string& device) {
    size_t slash = device.rfind('/');
    std::string dir = slash == std::string::npos ? "" : device.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? device : device.substr(slash + 1);
    // host:/dev/st0 gives host:/dev/nst0; a name not starting with st, such as a link caught by
    // its device number, has no twin to derive.
    std::string twin = base.rfind("st", 0) == 0 ? dir + "n" + base : "(its nst name)";
    return TapeResult::fail(TapeCondition::Invalid,
                            device +
                                " rewinds the tape at every close, undoing FILE, BLOCK and END: use the "
                                "non-rewinding device " +
                                twin);
}

}  // namespace kit::media
