// Helpers for the remote tape tests: sessions with the server double and
// with the real rmt server through the stand-in remote shell, and short
// timeouts so that a silent server is found out quickly.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <fcntl.h>

#include "kit/common/files.h"
#include "kit/media/host_files.h"
#include "kit/media/open_file_id.h"
#include "kit/remote/remote_settings.h"
#include "kit/remote/rmt_client.h"
#include "tests/kit/kit_fixture.h"
#include "tests/remote/rmt_server_double.h"

namespace remotetest {

inline kit::remote::RemoteSettings quickSettings() {
    kit::remote::RemoteSettings s;
    s.shell = {RSH_STANDIN};
    s.replyTimeout = std::chrono::milliseconds(1000);
    s.motionTimeout = std::chrono::milliseconds(2000);
    return s;
}

// A session with the double, as with a host named "backup".
inline std::unique_ptr<kit::remote::RmtClient> sessionWith(RmtServerDouble& server,
                                                           const kit::remote::RemoteSettings& s = quickSettings()) {
    return std::make_unique<kit::remote::RmtClient>(std::make_unique<kit::remote::RmtChannel>(server.connect(), -1),
                                                    "backup", s);
}

// A session with /etc/rmt on this machine, as with user@host.
inline std::unique_ptr<kit::remote::RmtClient> realSession(const std::string& user = "",
                                                           const kit::remote::RemoteSettings& s = quickSettings()) {
    std::unique_ptr<kit::remote::RmtClient> client;
    std::string why;
    EXPECT_EQ(kit::remote::RmtClient::connect({user, "backup", ""}, s, client, why), 0) << why;
    return client;
}

// The lock file of the image at path, as every program names it: beside
// it, for what this host says the file is.
inline std::string lockFileOf(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::optional<kit::media::OpenFileId> id = kit::media::openFileId(kit::media::localFiles(), "self", fd);
    close(fd);
    EXPECT_TRUE(id) << path;
    return id ? kit::media::lockFileIn(kit::parentDirectory(path), *id) : path + ".lock";
}

inline long elapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

}  // namespace remotetest
