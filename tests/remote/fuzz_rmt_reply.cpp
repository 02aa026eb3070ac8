// The tape server's replies are bytes from another host: whatever they
// are, the client takes no more than it asked for, never reads past what
// came, and a failure names the host.  The input is all the server says;
// the session asks the requests a remote image and a remote drive make.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/remote/rmt_client.h"

using kit::remote::RmtChannel;
using kit::remote::RmtClient;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    // The whole answer is there before the first request; then the server
    // is gone, so nothing waits for a timeout.
    size_t put = 0;
    while (put < size) {
        ssize_t n = send(ends[1], data + put, size - put, MSG_NOSIGNAL);
        if (n <= 0) break;
        put += static_cast<size_t>(n);
    }
    shutdown(ends[1], SHUT_WR);
    kit::remote::RemoteSettings settings;
    settings.replyTimeout = settings.motionTimeout = std::chrono::milliseconds(1000);
    {
        RmtClient client(RmtChannel::adopt(ends[0]), "backup", settings);
        uint8_t buffer[512];
        struct mtget status {};
        require(client.open("/srv/t.tap", O_RDWR) <= 0);
        int64_t at = client.seek(0, SEEK_END);
        require(at >= -4095);
        ssize_t got = client.read(buffer, sizeof buffer);
        require(got <= static_cast<ssize_t>(sizeof buffer));
        got = client.read(buffer, 7);
        require(got <= 7);
        ssize_t wrote = client.write("0123456789", 10);
        require(wrote <= 10);
        require(client.ioctl(MTFSF, 1) <= 0);
        require(client.status(status) <= 0);
        require(client.close() <= 0);
        if (client.failed()) require(std::strstr(client.failure().c_str(), "backup") != nullptr);
    }
    close(ends[1]);
    return 0;
}
