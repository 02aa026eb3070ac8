// A remote tape server in this process, speaking the protocol of rmt(8) on
// a socket: devices under /dev/ are served from an mtio double, any other
// path from a real file, as the server on a host does with its drives and
// files.  It logs every request and can be told to misbehave at the n-th
// request of a kind: answer garbage, cut its answer short, hang up, or fall
// silent; and to send the drive status as another kind of host lays it out.
#pragma once

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/media/mtio_system.h"

namespace remotetest {

enum class Fault {
    None,
    Garbage,   // a reply line that is not the protocol's
    TooLong,   // more data than a read asked for
    CutShort,  // the reply begun, then the session ends
    Stall,     // the reply begun, then nothing more, the session kept open
    HangUp,    // the session ends without a reply
    Silent,    // no reply, the session kept open
    Refuse,    // an E reply with the given errno
    Fatal,     // an F reply with the given errno, then the session ends
    Blanks,    // the reply as usual, blanks before its letter
};

// How the host lays out its struct mtget: as this one, or as a 64-bit
// big-endian host, or a 32-bit host of either byte order (seven 4-byte
// words); or the status of a drive that is no SCSI tape.
enum class StatusLayout { Here, BigEndian64, LittleEndian32, BigEndian32, NoScsiTape };

class RmtServerDouble {
public:
    explicit RmtServerDouble(kit::media::MtioSystem& drives) : drives_(drives) {}
    ~RmtServerDouble();

    // Misbehave at the occurrence-th request (1 = the first; 0 = every
    // one) whose letter is command.
    void failAt(char command, int occurrence, Fault fault, int refusal = EIO);
    void sendStatusAs(StatusLayout layout) { layout_ = layout; }
    // Refuse with refusal every open that would create a file whose path
    // ends in pathEnd, as a directory that cannot be written does.
    void refuseCreating(const std::string& pathEnd, int refusal);
    // A new session; returns our end of it, for an RmtChannel.
    int connect();
    // Requests seen, in order: "O/dev/nst0 2050 O_RDWR|O_NONBLOCK", "I6 1",
    // "S", "R10240", "W512", "L0 100", "C".
    std::vector<std::string> requests();

private:
    // What one session has open: a drive of the double, or a file.
    struct Session {
        bool drive = false;
        int fd = -1;
        int close(kit::media::MtioSystem& drives);
    };
    void serve(int fd);
    bool handle(int fd, Session& device, const std::string& line, const std::string& argument,
                const std::vector<uint8_t>& payload);
    Fault faultFor(char command);

    kit::media::MtioSystem& drives_;
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::vector<int> counts_ = std::vector<int>(128, 0);
    char faultCommand_ = 0;
    int faultOccurrence_ = 0;
    Fault fault_ = Fault::None;
    int refusal_ = EIO;
    std::atomic<StatusLayout> layout_{StatusLayout::Here};
    std::string uncreatable_;
    int createRefusal_ = 0;
    std::vector<std::thread> sessions_;
    std::vector<int> serverEnds_;
    std::atomic<bool> stopping_{false};
};

}  // namespace remotetest
