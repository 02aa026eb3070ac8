// Reading the remote shell, server and timeout from the environment.
#include "kit/remote/remote_settings.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace kit::remote {

// Starts from the defaults, so an unset or empty variable keeps its default; after false, out may
// be partly filled.
bool RemoteSettings::fromProcess(RemoteSettings& out, std::string& why) {
    out = RemoteSettings{};
    if (const char* rsh = std::getenv("KOVRANEX_RSH"); rsh && *rsh) {
        std::istringstream words(rsh);
        out.shell.clear();
        for (std::string w; words >> w;) out.shell.push_back(w);
        // A value of blanks alone gets past the empty test but yields no words.
        if (out.shell.empty()) {
            why = "KOVRANEX_RSH names no program";
            return false;
        }
    }
    if (const char* rmt = std::getenv("KOVRANEX_RMT"); rmt && *rmt) out.server = rmt;
    if (const char* timeout = std::getenv("KOVRANEX_RMT_TIMEOUT"); timeout && *timeout) {
        char* end = nullptr;
        // strtol reports overflow through errno but never clears it.
        errno = 0;
        long seconds = std::strtol(timeout, &end, 10);
        if (errno != 0 || *end != '\0' || seconds <= 0 || seconds > 24 * 60 * 60) {
            why = "KOVRANEX_RMT_TIMEOUT must be a number of seconds from 1 to 86400";
            return false;
        }
        out.replyTimeout = std::chrono::seconds(seconds);
        // A motion never gets less time than a plain reply: 86400 seconds lifts the six-hour
        // default to 24 hours.
        if (out.motionTimeout < out.replyTimeout) out.motionTimeout = out.replyTimeout;
    }
    return true;
}

}  // namespace kit::remote
