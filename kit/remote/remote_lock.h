// Keeping two kit programs off one tape image on a remote host: a lock file
// beside the image, written only through the tape server.  The protocol
// can create, append to and empty a file but not remove one, so the lock
// file is a list of holders: each taker appends one line (host, process,
// and the server session that carries it), and the first line whose
// session still runs holds the lock.  Releasing empties the file.  Appends
// are atomic on a host's local file system, so two takers always agree on
// who came first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/remote/rmt_client.h"
#include "kit/media/tape_medium.h"

namespace kit::remote {

// One line of the lock file.
struct LockHolder {
    std::string token;       // tells this taking from every other
    std::string clientHost;  // where the kit program runs
    long clientPid = 0;
    long serverPid = 0;      // the tape server process on the host; 0 unknown
    uint64_t serverStart = 0;  // its start time, so a reused pid is no match

    std::string line() const;
    // False for a line that is not a holder's.
    static bool parse(const std::string& line, LockHolder& out);
};

// Why a lock could not be taken: another holder, or a place where no lock
// file can be made (a read-only directory).
enum class LockRefusal { None, Busy, CannotCreate, Failed };

class RemoteLock {
public:
    RemoteLock() = default;
    RemoteLock(RemoteLock&&) = default;
    RemoteLock& operator=(RemoteLock&&) = default;

    // Takes lockPath on the session's host, waiting up to waitMs while a
    // live holder has it.  A holder whose session has ended is passed over
    // with a notice.  The session's open device is changed.
    static media::TapeResult acquire(RmtClient& session, const std::string& lockPath, const std::string& shownName,
                              int waitMs, RemoteLock& out, std::vector<std::string>& notices, LockRefusal& refusal);
    // Empties the lock file while it is still ours; a notice when it was not.
    media::TapeResult release();
    bool held() const { return session_ != nullptr; }

private:
    RmtClient* session_ = nullptr;
    std::string path_;
    std::string token_;
};

// The tape server's own process on the host, from /proc/self/stat opened
// by the server; false where the host has no such file.
bool serverProcess(RmtClient& session, long& pid, uint64_t& start);

}  // namespace kit::remote
