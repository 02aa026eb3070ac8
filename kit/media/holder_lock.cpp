// Taking, judging and releasing the holder lock.
#include "kit/media/holder_lock.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace kit::media {

namespace {

constexpr const char* kTag = "kovranex-lock";

std::string localHost() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "unknown";
    std::string host = name;
    for (char& c : host)
        if (c <= ' ' || c == 0x7F) c = '?';
    return host;
}

std::string newToken() {
    std::random_device random;
    std::ostringstream out;
    out << std::hex << random() << random() << getpid();
    return out.str();
}

// The start time field (22nd) of a /proc/PID/stat text.
bool startTimeOf(const std::string& stat, long& pid, uint64_t& start) {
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
    return pid > 0 && *end == '\0';
}

enum class Liveness { Alive, Ended, Unknown };

class Judge {
public:
    explicit Judge(HostFiles& files) : files_(files) {}

    // Whether the holder's process still runs.  Not known counts as alive.
    // An ended one stays ended; a live one is asked again each time.
    bool alive(const LockHolder& h) {
        if (ended_.count(h.token)) return false;
        if (judge(h) != Liveness::Ended) return true;
        ended_.insert(h.token);
        return false;
    }

private:
    Liveness judge(const LockHolder& h) {
        if (h.serverPid > 0 && processesVisible()) {
            std::string stat;
            int r = files_.read("/proc/" + std::to_string(h.serverPid) + "/stat", stat, 4096);
            if (r == -ENOENT) return Liveness::Ended;
            long pid = 0;
            uint64_t start = 0;
            if (r == 0 && startTimeOf(stat, pid, start))
                return start == h.serverStart ? Liveness::Alive : Liveness::Ended;
        }
        if (h.clientHost == localHost() && h.clientPid > 0 && kill(static_cast<pid_t>(h.clientPid), 0) != 0 &&
            errno == ESRCH)
            return Liveness::Ended;
        return Liveness::Unknown;
    }

    // Another user's processes show in /proc unless the host hides them.
    bool processesVisible() {
        if (visible_ < 0) {
            std::string stat;
            visible_ = files_.read("/proc/1/stat", stat, 4096) == 0 ? 1 : 0;
        }
        return visible_ == 1;
    }

    HostFiles& files_;
    std::set<std::string> ended_;
    int visible_ = -1;
};

std::string describe(const LockHolder& h) { return "process " + std::to_string(h.clientPid) + " on " + h.clientHost; }

// The holders the text lists, in order; false with the number of a line
// that is none.  A last line without its line end is left out (see cut).
bool holdersIn(const std::string& text, std::vector<LockHolder>& holders, size_t& bad) {
    size_t at = 0, number = 0;
    for (size_t newline; (newline = text.find('\n', at)) != std::string::npos; at = newline + 1) {
        ++number;
        LockHolder h;
        if (!LockHolder::parse(text.substr(at, newline - at), h)) {
            bad = number;
            return false;
        }
        holders.push_back(h);
    }
    return true;
}

}  // namespace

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
    if (in >> rest) return false;
    out = h;
    return true;
}

LockHolder newHolder(long serverPid, uint64_t serverStart) {
    return LockHolder{newToken(), localHost(), static_cast<long>(getpid()), serverPid, serverStart};
}

bool processStart(HostFiles& files, const std::string& pid, long& number, uint64_t& start) {
    std::string stat;
    number = 0;
    start = 0;
    return files.read("/proc/" + pid + "/stat", stat, 4096) == 0 && startTimeOf(stat, number, start);
}

namespace {

// A failure of the files' host: the session's own failure, when it has
// one, says more than errno.
TapeResult filesFailed(HostFiles& files, const std::string& what, int e) {
    if (!files.failure().empty()) return TapeResult::fail(TapeCondition::IoError, files.failure());
    return TapeResult::fail(TapeCondition::IoError, what + ": " + std::strerror(e));
}

// One taking of a lock file: each step of acquire() and the words of its
// failures.
class Taking {
public:
    Taking(HostFiles& files, const std::string& lockPath, const std::string& shownName, const LockHolder& me)
        : files_(files),
          path_(lockPath),
          shownName_(shownName),
          shownLock_(files.prefix() + lockPath),
          me_(me),
          judge_(files) {}

    // The holders the file lists; cutShort when its last line has no line
    // end yet (being added), when nothing may be added after it.
    TapeResult readHolders(std::vector<LockHolder>& holders, bool& cutShort) {
        // Read whole before anything is added: a file that is no list of
        // holders is never written to.
        std::string text;
        int r = files_.read(path_, text, kLockFileLimit);
        if (r == -EFBIG)
            return leftAlone("holds more than " + std::to_string(kLockFileLimit >> 20) +
                             " MiB, more than any list of holders");
        if (r < 0 && r != -ENOENT) return failed("cannot read the lock " + shownLock_, -r);
        if (size_t bad = 0; !holdersIn(text, holders, bad))
            return leftAlone("holds a line that is no holder's (line " + std::to_string(bad) + ")");
        cutShort = !text.empty() && text.back() != '\n';
        return {};
    }

    TapeResult addMine(LockRefusal& refusal) {
        int r = files_.append(path_, me_.line());
        if (r == -EACCES || r == -EROFS || r == -EPERM) {
            refusal = LockRefusal::CannotCreate;
            return TapeResult::fail(TapeCondition::IoError,
                                    "cannot create the lock " + shownLock_ + ": " + std::strerror(-r));
        }
        if (r < 0) return failed("cannot write the lock " + shownLock_, -r);
        return {};
    }

    // Who holds the lock: the first line whose process still runs, or ours
    // (mine) when every line before it is of an ended process.
    struct Verdict {
        bool mine = false;
        const LockHolder* live = nullptr;
        std::vector<const LockHolder*> ended;
    };
    Verdict judge(const std::vector<LockHolder>& holders) {
        Verdict v;
        for (const LockHolder& h : holders) {
            if (h.token == me_.token) {
                v.mine = true;
                break;
            }
            if (judge_.alive(h)) {
                v.live = &h;
                break;
            }
            v.ended.push_back(&h);
        }
        return v;
    }

    void noteBroken(const Verdict& v, std::vector<std::string>& notices) const {
        for (const LockHolder* h : v.ended)
            notices.push_back("broke the stale lock " + shownLock_ + " of " + describe(*h) + ": its process has ended");
    }
    TapeResult busy(const Verdict& v) const {
        std::string holder = v.live ? " by " + describe(*v.live) : "";
        return TapeResult::fail(TapeCondition::Busy,
                                "drive busy: " + shownName_ + " is in use" + holder + " (lock " + shownLock_ + ")");
    }
    TapeResult leftAlone(const std::string& why) const {
        return TapeResult::fail(TapeCondition::IoError, "the lock " + shownLock_ + " " + why +
                                                            ": it is left as it is (remove it once no kit program "
                                                            "uses " +
                                                            shownName_ + ")");
    }
    TapeResult failed(const std::string& what, int e) const { return filesFailed(files_, what, e); }

private:
    HostFiles& files_;
    const std::string& path_;
    const std::string& shownName_;
    const std::string shownLock_;
    const LockHolder& me_;
    Judge judge_;
};

}  // namespace

TapeResult HolderLock::acquire(HostFiles& files, const std::string& lockPath, const std::string& shownName,
                               const LockHolder& me, int waitMs, HolderLock& out, std::vector<std::string>& notices,
                               LockRefusal& refusal) {
    refusal = LockRefusal::Failed;
    Taking taking(files, lockPath, shownName, me);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto over = [&] { return std::chrono::steady_clock::now() >= deadline; };
    for (bool added = false;;) {
        std::vector<LockHolder> holders;
        bool cutShort = false;
        if (TapeResult r = taking.readHolders(holders, cutShort); !r.ok()) return r;
        if (cutShort) {
            if (over()) return taking.leftAlone("ends in a line cut short");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (!added) {
            if (TapeResult r = taking.addMine(refusal); !r.ok()) return r;
            added = true;
            continue;
        }
        const Taking::Verdict v = taking.judge(holders);
        if (!files.failure().empty()) return TapeResult::fail(TapeCondition::IoError, files.failure());
        if (v.mine && !v.live) {
            taking.noteBroken(v, notices);
            out.path_ = lockPath;
            out.token_ = me.token;
            refusal = LockRefusal::None;
            return {};
        }
        if (over()) {
            refusal = LockRefusal::Busy;
            return taking.busy(v);
        }
        // Emptied by a holder's release before ours was read: a place again.
        if (!v.mine) added = false;
        if (v.live) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TapeResult HolderLock::release(HostFiles& files) {
    if (!held()) return {};
    const std::string path = std::exchange(path_, {});
    const std::string token = std::exchange(token_, {});
    const std::string shownLock = files.prefix() + path;
    auto failed = [&](const std::string& what, int e) { return filesFailed(files, what, e); };
    std::string text;
    if (int r = files.read(path, text, kLockFileLimit); r < 0) return failed("cannot read the lock " + shownLock, -r);
    std::vector<LockHolder> holders;
    size_t bad = 0;
    bool ours = false;
    if (holdersIn(text, holders, bad))
        for (const LockHolder& h : holders) ours = ours || h.token == token;
    if (!ours)
        return TapeResult::fail(TapeCondition::IoError, "the lock " + shownLock + " was taken over while in use");
    if (int r = files.empty(path); r < 0) return failed("cannot release the lock " + shownLock, -r);
    return {};
}

}  // namespace kit::media
