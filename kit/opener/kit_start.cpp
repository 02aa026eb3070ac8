// The kit programs' common start.
#include "kit/opener/kit_start.h"

#include <cctype>
#include <csignal>

#include "platform/drive_model.h"

namespace kit::opener {

std::string tapeHostName(const std::string& name) {
    if (name.size() < 2 || name[1] != ':' || !std::isalpha(static_cast<unsigned char>(name[0]))) return name;
    // A drive with no file after it is no tape; it is refused as it is.
    if (name.find_first_not_of("\\/", 2) == std::string::npos) return name;
    std::string host;
    return platform::drives().translate(name, host) == 0 ? host : name;
}

KitStart startKitProgram() {
    std::signal(SIGXFSZ, SIG_IGN);
    platform::drives() = platform::DriveModel::fromEnvironment(platform::programDirectory());
    KitStart start{media::TapeEnvironment::fromProcess(), platform::drives().mapErrors()};
    start.env.tape = tapeHostName(start.env.tape);
    return start;
}

}  // namespace kit::opener
