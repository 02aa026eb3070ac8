// How a kit program reaches a remote tape: the remote shell, the server
// program it starts on the host, and how long a reply may take.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kit::remote {

struct RemoteSettings {
    // $KOVRANEX_RSH: the remote shell and its options, split at blanks.
    std::vector<std::string> shell = {"ssh"};
    // $KOVRANEX_RMT: the server program run on the host.
    std::string server = "/etc/rmt";
    // $KOVRANEX_RMT_TIMEOUT (seconds): the longest wait for one reply.
    std::chrono::milliseconds replyTimeout{120 * 1000};
    // Tape motions and the close of a drive (rewind, erase, spacing over a
    // long tape, the file mark at close) take minutes on a real drive; a
    // reply to them may take this long.
    std::chrono::milliseconds motionTimeout{6 * 60 * 60 * 1000};

    // From the process environment; false with the reason for a value that
    // cannot be used.
    static bool fromProcess(RemoteSettings& out, std::string& why);
};

}  // namespace kit::remote
