// Taking, judging and releasing the remote lock file.
#include "kit/remote/remote_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <random>
#include <sstream>
#include <thread>

namespace kit::remote {

namespace {

// The first word of a lock line. parse() drops lines that begin with anything else, so programs
// using different tags would not see each other's claims in one lock file.
constexpr const char* kTag = "kovranex-lock";
// readWhole() stops here and still returns 0, so a longer file is cut off without an error: 64
// full chunks of 16 KiB make up this 1 MiB.
constexpr size_t kLockFileLimit = 1024 * 1024;

// The name becomes one word of a lock line, which is split at blanks, so blanks and control
// characters turn into '?'. The buffer starts zeroed and its last byte is held back, so a cut name
// still ends in a null.
std::string localHost() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "unknown";
    std::string host = name;
    for (char& c : host)
        if (c <= ' ' || c == 0x7F) c = '?';
    return host;
}

// Tells this claim from others in the lock file, even from the same host. Two random numbers and
// the process id run together in hex, with no blank, as the token must stay one word.
std::string newToken() {
    std::random_device random;
    std::ostringstream out;
    out << std::hex << random() << random() << getpid();
    return out.str();
}

// The whole of a small file on the host; -errno on failure.
int readWhole(RmtClient& session, const std::string& path, std::string& text) {
    text.clear();
    int r = session.open(path, O_RDONLY);
    if (r < 0) return r;
    char chunk[16 * 1024];
    while (text.size() < kLockFileLimit) {
        ssize_t got = session.read(chunk, sizeof chunk);
        if (got < 0) return static_cast<int>(got);
        text.append(chunk, static_cast<size_t>(got));
        // A read of a file comes short only at its end.
        if (got < static_cast<ssize_t>(sizeof chunk)) break;
    }
    return 0;
}

// Keeps the file's order, which decides who holds the lock. Text after the last newline is passed
// over, so a line still being written does not count, and lines that do not parse are skipped.
std::vector<LockHolder> holdersIn(const std::string& text) {
    std::vector<LockHolder> holders;
    size_t at = 0;
    for (size_t newline; (newline = text.find('\n', at)) != std::string::npos; at = newline + 1) {
        LockHolder h;
        if (LockHolder::parse(text.substr(at, newline - at), h)) holders.push_back(h);
    }
    return holders;
}

// The start time field (22nd) of a /proc/PID/stat text.
bool startTimeOf(const std::string& stat, long& pid, uint64_t& start) {
    // The process name stands in parentheses and may itself hold blanks or ')', so fields are
    // counted from the last ')'. In "812 (a) b) S 1 ..." the first field read is S, field 3.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    pid = std::atol(stat.c_str());
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Fields 3 onward follow the name; the start time is the 20th of them.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return false;
    char* end = nullptr;
    start = std::strtoull(field.c_str(), &end, 10);
    // The start time must be a number to its last character.
    return pid > 0 && *end == '\0';
}

enum class Liveness { Alive, Ended, Unknown };

// Decides whether the sessions named in lock lines still run, asking /proc on the remote host
// first and the local process table second.
class Judge {
public:
    explicit Judge(RmtClient& session) : session_(session) {}

    // Whether the holder's session still runs.  Not known counts as alive.
    // An ended session stays ended; a live one is asked again each time.
    bool alive(const LockHolder& h) {
        if (ended_.count(h.token)) return false;
        if (judge(h) != Liveness::Ended) return true;
        ended_.insert(h.token);
        return false;
    }

private:
    Liveness judge(const LockHolder& h) {
        // The process id alone proves nothing, as ids are reused; the start time settles it. If
        // the line says 4120 started at 99812 and /proc now shows 4120 started at 150233, the
        // holder has ended. Read errors other than ENOENT fall through to the local check.
        if (h.serverPid > 0 && processesVisible()) {
            std::string stat;
            int r = readWhole(session_, "/proc/" + std::to_string(h.serverPid) + "/stat", stat);
            if (r == -ENOENT) return Liveness::Ended;
            long pid = 0;
            uint64_t start = 0;
            if (r == 0 && startTimeOf(stat, pid, start)) return start == h.serverStart ? Liveness::Alive : Liveness::Ended;
        }
        // Works only for a claim made on this very host. ESRCH alone proves the end: EPERM means
        // the process exists, and an existing one may be a later process with the same id, so that
        // stays Unknown.
        if (h.clientHost == localHost() && h.clientPid > 0 && kill(static_cast<pid_t>(h.clientPid), 0) != 0 &&
            errno == ESRCH)
            return Liveness::Ended;
        return Liveness::Unknown;
    }

    // Another user's processes show in /proc unless the host hides them.
    bool processesVisible() {
        // Process 1 always exists, so if its entry cannot be read, a missing entry for a holder
        // would say nothing about it. Asked once and remembered, -1 meaning not yet asked.
        if (visible_ < 0) {
            std::string stat;
            visible_ = readWhole(session_, "/proc/1/stat", stat) == 0 ? 1 : 0;
        }
        return visible_ == 1;
    }

    RmtClient& session_;
    std::set<std::string> ended_;
    int visible_ = -1;
};

std::string describe(const LockHolder& h) {
    return "process " + std::to_string(h.clientPid) + " on " + h.clientHost;
}

}  // namespace

// The field order must match parse(), and holdersIn() needs the closing newline to see the line at
// all.
std::string LockHolder::line() const {
    return std::string(kTag) + " " + token + " " + clientHost + " " + std::to_string(clientPid) + " " +
           std::to_string(serverPid) + " " + std::to_string(serverStart) + "\n";
}

bool LockHolder::parse(const std::string& line, LockHolder& out) {
    std::istringstream in(line);
    std::string tag, rest;
    LockHolder h;
    if (!(in >> tag >> h.token >> h.clientHost >> h.clientPid >> h.serverPid >> h.serverStart) || tag != kTag)
        return false;
    // A seventh word makes the line invalid. out is set only after this, so a refused line leaves
    // it untouched.
    if (in >> rest) return false;
    out = h;
    return true;
}

// The process on the host that opens /proc/self finds itself there, so this yields the id and
// start time of the session's server, which other clients can later check.
bool serverProcess(RmtClient& session, long& pid, uint64_t& start) {
    std::string stat;
    pid = 0;
    start = 0;
    return readWhole(session, "/proc/self/stat", stat) == 0 && startTimeOf(stat, pid, start);
}

// The lock is a queue in a file: each claimant appends a line, reads the file back, and holds the
// lock once no live claim stands before its own. With lines A (ended), B (live) and ours, B holds
// it; when B ends, ours is next and both are reported as stale.
media::TapeResult RemoteLock::acquire(RmtClient& session, const std::string& lockPath, const std::string& shownName,
                               int waitMs, RemoteLock& out, std::vector<std::string>& notices,
                               LockRefusal& refusal) {
    // Stands for every early return below that does not set a more exact reason.
    refusal = LockRefusal::Failed;
    auto failed = [&](const std::string& what, int e) {
        if (session.failed()) return media::TapeResult::fail(media::TapeCondition::IoError, session.failure());
        return media::TapeResult::fail(media::TapeCondition::IoError, what + ": " + std::strerror(e));
    };
    LockHolder me;
    me.token = newToken();
    me.clientHost = localHost();
    me.clientPid = getpid();
    serverProcess(session, me.serverPid, me.serverStart);
    // A host without a readable /proc is acceptable here, but a broken session is not.
    if (session.failed()) return media::TapeResult::fail(media::TapeCondition::IoError, session.failure());
    const std::string shownLock = session.host() + ":" + lockPath;

    // Made outside the loop so that what it learned of ended sessions lasts through all rounds.
    Judge judge(session);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool appended = false;
    for (;;) {
        if (!appended) {
            // O_APPEND puts each new line behind those already there, and without O_TRUNC the
            // other claims survive.
            int r = session.open(lockPath, O_WRONLY | O_CREAT | O_APPEND);
            if (r == -EACCES || r == -EROFS || r == -EPERM) {
                refusal = LockRefusal::CannotCreate;
                return media::TapeResult::fail(media::TapeCondition::IoError, "cannot create the lock " + shownLock + ": " +
                                                                    std::strerror(-r));
            }
            if (r < 0) return failed("cannot open the lock " + shownLock, -r);
            std::string line = me.line();
            ssize_t put = session.write(line.data(), line.size());
            if (put < 0) return failed("cannot write the lock " + shownLock, static_cast<int>(-put));
            appended = true;
        }
        std::string text;
        if (int r = readWhole(session, lockPath, text); r < 0) return failed("cannot read the lock " + shownLock, -r);
        std::vector<LockHolder> holders = holdersIn(text);
        const LockHolder* live = nullptr;
        std::vector<const LockHolder*> ended;
        bool mine = false;
        for (const LockHolder& h : holders) {
            // Lines behind ours do not matter, so the search ends here.
            if (h.token == me.token) {
                mine = true;
                break;
            }
            if (judge.alive(h)) {
                live = &h;
                break;
            }
            ended.push_back(&h);
        }
        // A session that broke while holders were judged leaves answers that mean nothing, so it
        // is checked before they are used.
        if (session.failed()) return media::TapeResult::fail(media::TapeCondition::IoError, session.failure());
        if (mine && !live) {
            for (const LockHolder* h : ended)
                notices.push_back("broke the stale lock " + shownLock + " of " + describe(*h) +
                                  ": its session has ended");
            out.session_ = &session;
            out.path_ = lockPath;
            out.token_ = me.token;
            refusal = LockRefusal::None;
            return {};
        }
        // Emptied by a holder's release before ours was read: take a place again.
        if (!mine && !live) {
            appended = false;
            continue;
        }
        // Checked after a full attempt, so a wait of 0 still tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            refusal = LockRefusal::Busy;
            std::string holder = live ? " by " + describe(*live) : "";
            return media::TapeResult::fail(media::TapeCondition::Busy, "drive busy: " + shownName + " is in use" + holder +
                                                             " (lock " + shownLock + ")");
        }
        if (!mine) appended = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

media::TapeResult RemoteLock::release() {
    if (!session_) return {};
    RmtClient& session = *session_;
    // Cleared before any work, so a second call does nothing and returns success, even if this one
    // fails.
    session_ = nullptr;
    const std::string shownLock = session.host() + ":" + path_;
    std::string text;
    if (int r = readWhole(session, path_, text); r < 0) {
        if (session.failed()) return media::TapeResult::fail(media::TapeCondition::IoError, session.failure());
        return media::TapeResult::fail(media::TapeCondition::IoError, "cannot read the lock " + shownLock + ": " + std::strerror(-r));
    }
    bool ours = false;
    for (const LockHolder& h : holdersIn(text)) ours = ours || h.token == token_;
    // Without our line the file belongs to other claimants, and emptying it would wipe out a claim
    // that may be in use.
    if (!ours)
        return media::TapeResult::fail(media::TapeCondition::IoError, "the lock " + shownLock + " was taken over while in use");
    // Emptying the file removes stale lines and waiting claims along with ours; a waiter that
    // finds its line gone appends it again in acquire(). The file itself stays, and without
    // O_CREAT a missing one is an error.
    int r = session.open(path_, O_WRONLY | O_TRUNC);
    if (r < 0) {
        if (session.failed()) return media::TapeResult::fail(media::TapeCondition::IoError, session.failure());
        return media::TapeResult::fail(media::TapeCondition::IoError, "cannot release the lock " + shownLock + ": " + std::strerror(-r));
    }
    return {};
}

}  // namespace kit::remote
