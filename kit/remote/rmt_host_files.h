// The files of a remote host as the tape image's lock needs them, through
// one session with its tape server: opened, read whole, added to and
// emptied with the protocol's O, R and W requests.  Each changes the
// session's open device.
#pragma once

#include "kit/media/host_files.h"
#include "kit/remote/rmt_client.h"

namespace kit::remote {

class RmtHostFiles : public media::HostFiles {
public:
    explicit RmtHostFiles(RmtClient& session) : session_(session) {}
    int read(const std::string& path, std::string& text, size_t limit) override;
    int append(const std::string& path, const std::string& text) override;
    int empty(const std::string& path) override;
    std::string failure() const override { return session_.failure(); }
    std::string prefix() const override { return session_.host() + ":"; }

private:
    RmtClient& session_;
};

}  // namespace kit::remote
