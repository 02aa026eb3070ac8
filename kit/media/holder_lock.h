// Keeping two kit programs off one tape image, whatever path leads each to
// it and on whichever host each runs: one lock file beside the image,
// named for what the image's host says it is (open_file_id.h), that local
// and remote programs alike take through their HostFiles.  The tape server
// can create, add to and empty a file but neither lock nor remove one, so
// the file is a list of holders: each taker adds one line, and the first
// line whose process still runs holds the lock; releasing empties the
// file.  Appends are atomic on a host's local file system, so two takers
// always agree on who came first.  A line is
//
//   kovranex-lock TOKEN CLIENT-HOST CLIENT-PID PROCESS START
//
// TOKEN tells one taking from every other, CLIENT-HOST and CLIENT-PID say
// where the kit program runs, PROCESS is the process on the image's host
// that holds the image for it (its tape server, or the program itself when
// it runs there) and START that process's start time (field 22 of
// /proc/PROCESS/stat), so a number used again is no match.  A line is
// believed, not proven: whoever can write the file can hold the drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/media/host_files.h"
#include "kit/media/tape_medium.h"

namespace kit::media {

struct LockHolder {
    std::string token;
    std::string clientHost;
    long clientPid = 0;
    long serverPid = 0;        // the process that holds the image; 0 not known
    uint64_t serverStart = 0;  // its start time

    std::string line() const;
    // False for a line that is not a holder's.
    static bool parse(const std::string& line, LockHolder& out);
};

// A new taking by this program, for the process on the image's host that
// will hold the image open (0 and 0 where it is not known).
LockHolder newHolder(long serverPid, uint64_t serverStart);

// The number and start time of process pid ("self", or a number) on the
// files' host, from its /proc/PID/stat; false where it has none.
bool processStart(HostFiles& files, const std::string& pid, long& number, uint64_t& start);

// The most a lock file may hold: far more than any list of holders.
constexpr size_t kLockFileLimit = 1024 * 1024;

// Why a lock could not be taken: another holder, a place where no lock
// file can be made (a directory that cannot be written), or a failure
// (a lock file that is not one, a lost session).
enum class LockRefusal { None, Busy, CannotCreate, Failed };

class HolderLock {
public:
    // Takes lockPath on the files' host as me, waiting up to waitMs while
    // a live holder has it.  A holder whose process has ended is passed
    // over with a notice.  A lock file larger than kLockFileLimit, holding
    // a line that is no holder's, or still ending in a line cut short when
    // the wait is over, is reported and left as it is.
    static TapeResult acquire(HostFiles& files, const std::string& lockPath, const std::string& shownName,
                              const LockHolder& me, int waitMs, HolderLock& out, std::vector<std::string>& notices,
                              LockRefusal& refusal);
    // Empties the lock file while it is still ours; an error when it was
    // not, or it cannot be read or emptied.
    TapeResult release(HostFiles& files);
    bool held() const { return !token_.empty(); }

private:
    std::string path_;
    std::string token_;
};

}  // namespace kit::media
