// A tape image on another host, through the real rmt server and the
// stand-in remote shell: TAPE.EXE's words give the same output and the same
// tape as on a local image; the drive state is kept here; the lock on the
// host keeps two programs apart and a stale one is broken; the image's
// bytes travel in few requests; a session lost in the middle is an error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "kit/media/holder_lock.h"
#include "kit/opener/tape_open.h"
#include "kit/remote/remote_tape.h"
#include "kit/tape/tape_commands.h"
#include "tests/kit/st_double.h"
#include "tests/remote/remote_fixture.h"

using namespace remotetest;
using kittest::Bytes;

namespace {

struct ImageRig {
    kittest::TempDir dir;
    std::string localPath = dir / "local.tap";
    std::string remotePath = dir / "remote.tap";
    std::string stateHome = dir / "state";
    std::string remoteName = "backup:" + remotePath;

    // A wait of 0 ms makes a held lock come back as Busy at once. Tests that want to wait change
    // waitMs on the returned copy.
    kit::media::TapeEnvironment env(const std::string& tape) const {
        kit::media::TapeEnvironment e;
        e.tape = tape;
        e.waitMs = 0;
        return e;
    }
    // Each call is a new session, like a new run of a program. What carries over from one call to
    // the next is on disk: the image, its lock file, and the drive state under stateHome, which
    // lasts as long as the rig.
    kit::media::TapeResult openRemote(kit::media::OpenedTape& out,
                                      kit::media::TapeAccess access = kit::media::TapeAccess::ReadWrite) const {
        return kit::remote::openRemoteTape(env(remoteName), quickSettings(), stateHome, access, out);
    }
    kit::media::TapeResult openLocal(kit::media::OpenedTape& out) const {
        return kit::opener::openTape(env(localPath), kit::media::TapeAccess::ReadWrite, out);
    }
};

// What a series of words left behind, gathered so that a local and a remote run can be compared
// field by field. There is one return code per word, with -1 standing for a tape that could not be
// opened.
struct WordsRun {
    std::string out, err;
    std::vector<int> rcs;
};

// Runs each word as a program of its own: open, run, close. The position reached by one word
// therefore has to survive in the saved drive state for the next one; in {"FILE 1", "TELL"} the
// TELL reports where an earlier, already closed session stopped. A failed open is noted and the
// next word is still tried, so both sides yield lists of equal length.
WordsRun runWords(const std::vector<std::string>& words,
                  const std::function<kit::media::TapeResult(kit::media::OpenedTape&)>& open) {
    WordsRun run;
    for (const std::string& text : words) {
        kit::media::OpenedTape tape;
        kit::media::TapeResult r = open(tape);
        if (!r.ok()) {
            run.err += "open: " + r.detail + "\n";
            run.rcs.push_back(-1);
            continue;
        }
        // Notices go into err with a prefix of their own, so a notice that appears on one side
        // alone makes the comparison fail.
        for (const std::string& n : tape.notices) run.err += "note: " + n + "\n";
        kit::tape::TapeCommand command;
        std::string why;
        EXPECT_TRUE(kit::tape::parseTapeCommand(kittest::split(text), command, why)) << why;
        std::ostringstream out, err;
        run.rcs.push_back(kit::tape::runTapeCommand(*tape.medium, command, out, err));
        // The close is checked for every word because buffered writes may fail there. Its message
        // lands in err ahead of the command's own error text, the same order for both kinds of
        // image.
        if (kit::media::TapeResult closed = tape.medium->close(); !closed.ok())
            run.err += "close: " + closed.detail + "\n";
        run.out += out.str();
        run.err += err.str();
    }
    return run;
}

// The search starts again from the beginning after every replacement, so the loop ends only if
// `to` does not contain `from`. The callers replace "backup:<dir>/remote.tap" with
// "<dir>/local.tap", which meets this.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

// The remote image holds the local one's bytes; where the local one was cut
// short, the remote one goes on with the end-of-medium word.
void expectSameTape(const std::string& remote, const std::string& local) {
    // A remote file can stay longer than the local one, since the protocol cannot shorten it, but
    // a shorter one has lost data. The assertion also guards the substr calls below: it leaves
    // this helper before they run with an offset past the end.
    ASSERT_GE(remote.size(), local.size());
    EXPECT_EQ(remote.substr(0, local.size()), local);
    if (remote.size() > local.size()) {
        // Just the first four bytes after the common part are checked. Whatever follows them is
        // left over from the older recording and may differ from anything on the local side.
        EXPECT_EQ(remote.substr(local.size(), 4), std::string(4, '\xFF'));
    }
}

// Each inner list is one test on a fresh pair of images. The lists cover moves in both directions,
// moves that may run into either end of the tape, writes that cut the tape short, and settings
// that must outlast a single run, such as the block size and the unloaded state.
const std::vector<std::vector<std::string>> kSequences = {
    {"INQ"},
    {"FILE 1", "TELL"},
    {"FILE 2", "FILE -1", "TELL"},
    {"FILE 1", "BLOCK 1", "FILE -1"},
    {"FILE 2", "BLOCK 1", "FILE 0"},
    {"END", "FILE -2"},
    {"FILE 5", "TELL"},
    {"FILE 1", "FILE -3"},
    {"BLOCK 2", "TELL"},
    {"BLOCK 5"},
    {"FILE 1", "BLOCK 2", "BLOCK -1"},
    {"FILE 1", "BLOCK -1"},
    {"END", "BLOCK 1"},
    {"END", "REW", "TELL"},
    {"FILE 1", "RET"},
    {"FILE 1", "BLOCK 1", "MARK", "REW", "END", "INQ"},
    {"FILE 1", "BLOCK 1", "MARK", "MARK", "FILE -1", "INQ", "END", "TELL"},
    {"END", "MARK", "INQ"},
    {"FILE 1", "ERASE", "INQ"},
    {"UNLOAD", "FILE 1", "TELL", "LOAD", "TELL"},
    {"BLOCKSIZE 512", "INQ", "BLOCKSIZE 0", "INQ"},
};

class RemoteImageWords : public ::testing::TestWithParam<std::vector<std::string>> {};

// The local run is the reference, so no expected output is written down here. Both images start
// with the same bytes, and any difference in codes, text or final tape is a fault of the remote
// path or a change in the local one.
TEST_P(RemoteImageWords, DoAsOnALocalImage) {
    ImageRig rig;
    kittest::writeFile(rig.localPath, kittest::smallImage());
    kittest::writeFile(rig.remotePath, kittest::smallImage());
    WordsRun here = runWords(GetParam(), [&](kit::media::OpenedTape& t) { return rig.openLocal(t); });
    WordsRun there = runWords(GetParam(), [&](kit::media::OpenedTape& t) { return rig.openRemote(t); });
    EXPECT_EQ(there.rcs, here.rcs);
    // The two outputs differ by design in the name of the tape alone, so the remote name is turned
    // into the local path before the comparison.
    EXPECT_EQ(replaceAll(there.out, rig.remoteName, rig.localPath), here.out);
    EXPECT_EQ(replaceAll(there.err, rig.remoteName, rig.localPath), here.err);
    expectSameTape(kittest::readFile(rig.remotePath), kittest::readFile(rig.localPath));
}

// Test names may hold only letters, digits and underscores and must be unique, so a minus sign
// becomes "m" and other characters "_". {"FILE 2", "FILE -1", "TELL"} is named FILE_2FILE_m1TELL.
// A new sequence must not map to a name already in use.
INSTANTIATE_TEST_SUITE_P(Words, RemoteImageWords, ::testing::ValuesIn(kSequences), [](const auto& info) {
    std::string name;
    for (const std::string& w : info.param)
        for (char c : w) name += std::isalnum(static_cast<unsigned char>(c)) ? c : (c == '-' ? 'm' : '_');
    return name;
});

TEST(RemoteImage, IsCreatedBlankAndItsStateKeptHere) {
    ImageRig rig;
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.openRemote(tape).ok());
    EXPECT_EQ(tape.notices, std::vector<std::string>{"created a blank tape image " + rig.remoteName});
    // Three records and a mark fill tape file 0, one record and a mark fill tape file 1, so the
    // tape stands at file 2, block 0 when it is closed. The second open below must find that
    // position again.
    std::vector<uint8_t> record(10240, 0x42);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tape.medium->writeRecord(record.data(), record.size()).ok());
    ASSERT_TRUE(tape.medium->writeMark().ok());
    ASSERT_TRUE(tape.medium->writeRecord(record.data(), 512).ok());
    ASSERT_TRUE(tape.medium->writeMark().ok());
    ASSERT_TRUE(tape.medium->close().ok());
    // The state files are found by user, host and path. The triple has to match what remoteName
    // stands for: no user, "backup" and the path.
    kit::media::StateFiles files = kit::remote::remoteStateFiles(rig.stateHome, {"", "backup", rig.remotePath});
    EXPECT_FALSE(kittest::readFile(files.state).empty());
    EXPECT_FALSE(kittest::readFile(files.index).empty());

    kit::media::OpenedTape again;
    ASSERT_TRUE(rig.openRemote(again).ok());
    EXPECT_TRUE(again.notices.empty());
    kit::media::TapePosition p;
    ASSERT_TRUE(again.medium->tell(p).ok());
    EXPECT_EQ(p.file, 2);
    EXPECT_EQ(p.block, 0);
    ASSERT_TRUE(again.medium->close().ok());

    // Written by another hand since: the state no longer holds.
    std::string bytes = kittest::readFile(rig.remotePath);
    // Appending one tape mark makes the image four bytes longer than it was when the state was
    // saved. The length is what gives the change away, and the drive then starts from the
    // beginning of the tape, file 0, block 0.
    kittest::Bytes more(bytes.begin(), bytes.end());
    kittest::mark(more);
    kittest::writeFile(rig.remotePath, more);
    kit::media::OpenedTape changed;
    ASSERT_TRUE(rig.openRemote(changed).ok());
    ASSERT_EQ(changed.notices.size(), 2u);
    EXPECT_EQ(changed.notices[0], "the tape image changed since the drive state was saved");
    ASSERT_TRUE(changed.medium->tell(p).ok());
    EXPECT_EQ(p.file, 0);
    EXPECT_EQ(p.block, 0);
}

TEST(RemoteImage, ACutTapeEndsThereForEveryLaterRun) {
    ImageRig rig;
    kittest::Bytes image;
    // Each record takes 1008 bytes, 1000 of data and a length word of four bytes on either side.
    // The image is 20 * 1008 + 4 = 20164 bytes long.
    for (int i = 0; i < 20; ++i) kittest::record(image, 1000, static_cast<uint8_t>(i));
    kittest::mark(image);
    kittest::writeFile(rig.remotePath, image);
    kit::media::TapePosition old;
    {
        kit::media::OpenedTape tape;
        ASSERT_TRUE(rig.openRemote(tape).ok());
        // The position of block 15, byte 15120, is remembered while it is still valid. The write
        // after block 2 then cuts the tape at byte 2128, far in front of it.
        ASSERT_TRUE(tape.medium->spaceRecords(15).ok());
        ASSERT_TRUE(tape.medium->tell(old).ok());
        ASSERT_TRUE(tape.medium->rewind().ok());
        ASSERT_TRUE(tape.medium->spaceRecords(2).ok());
        uint8_t data[100] = {};
        ASSERT_TRUE(tape.medium->writeRecord(data, sizeof data).ok());
        ASSERT_TRUE(tape.medium->writeMark().ok());
        ASSERT_TRUE(tape.medium->close().ok());
    }
    // The old records are still in the file, so the length says nothing about where the data ends.
    // The next run has to find the end from what was written at the cut.
    EXPECT_EQ(kittest::readFile(rig.remotePath).size(), image.size());  // the protocol cannot shorten it
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.openRemote(tape).ok());
    kit::media::TapeStatus status;
    ASSERT_TRUE(tape.medium->status(status).ok());
    // Two records kept, the new record of 100 bytes with its two length words, and the mark: 2016
    // + 108 + 4 = 2128 bytes, though the file is still 20164 bytes long.
    EXPECT_EQ(status.bytesUsed, 2 * 1008u + 108u + 4u);
    EXPECT_EQ(status.filesRecorded, 1);
    ASSERT_TRUE(tape.medium->toEndOfData().ok());
    kit::media::TapePosition end;
    ASSERT_TRUE(tape.medium->tell(end).ok());
    EXPECT_EQ(end.file, 1);
    // A position is checked against the present end of data and not against the length of the
    // file. Otherwise this locate would succeed and give back records that were overwritten in the
    // sense of the tape.
    EXPECT_EQ(end.block, 0);
    // The older recording beyond the cut is not on the tape any more.
    EXPECT_EQ(tape.medium->locate(old).condition, kit::media::TapeCondition::Invalid);
}

TEST(RemoteImage, OpenedForReadingIsMadeWhenMissingAndRefusesWrites) {
    ImageRig rig;
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.openRemote(tape, kit::media::TapeAccess::Read).ok());
    EXPECT_EQ(tape.notices, std::vector<std::string>{"created a blank tape image " + rig.remoteName});
    uint8_t data[10] = {};
    // Refused by the access asked for at the open, hence Invalid. A tape that turns out to be
    // read-only although writing was asked for answers WriteProtected instead, as in the test
    // where no lock can be made.
    kit::media::TapeResult r = tape.medium->writeRecord(data, sizeof data);
    EXPECT_EQ(r.condition, kit::media::TapeCondition::Invalid);
    EXPECT_EQ(r.detail, "the tape was opened for reading only");
    EXPECT_TRUE(tape.medium->close().ok());
    // Empty and present: the open made the file, and neither the refused write nor the close put a
    // byte into it.
    EXPECT_EQ(kittest::readFile(rig.remotePath), "");
}

// A directory or a FIFO is refused at once, for reading as for writing
// (a FIFO opened for reading would hold the server until a writer came),
// before any lock is taken.
TEST(RemoteImage, AFailedOpenLeavesNoLockBehind) {
    ImageRig rig;
    std::string directory = rig.dir / "adir", fifo = rig.dir / "afifo";
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {directory, fifo}) {
        for (kit::media::TapeAccess mode : {kit::media::TapeAccess::ReadWrite, kit::media::TapeAccess::Read}) {
            kit::media::OpenedTape tape;
            kit::media::TapeResult r =
                kit::remote::openRemoteTape(rig.env("backup:" + path), quickSettings(), rig.stateHome, mode, tape);
            EXPECT_EQ(r.condition, kit::media::TapeCondition::Invalid) << path;
            EXPECT_EQ(r.detail, "backup:" + path + " is neither a tape image file nor a tape device");
            EXPECT_NE(access((path + ".lock").c_str(), F_OK), 0) << path;
        }
    }
}

// The start time of a process, as a lock line records it.
uint64_t startTimeOf(pid_t pid) {
    // The second field of the stat line is the command name in parentheses, which may itself hold
    // spaces and parentheses. Reading starts after the last ')', at field 3; the twentieth field
    // read from there is field 22, the start time in clock ticks since boot.
    std::string stat = kittest::readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    return std::stoull(field);
}

void writeText(const std::string& path, const std::string& text) {
    kittest::writeFile(path, Bytes(text.begin(), text.end()));
}

// Gives a pid that no longer names a running process. The child leaves with _exit so that it does
// not flush the test program's buffers or run its exit handlers, and waitpid reaps it, since a
// zombie would still have its entry in /proc.
pid_t endedProcess() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(RemoteImage, ALockOnTheHostKeepsASecondProgramOut) {
    ImageRig rig;
    kittest::writeFile(rig.remotePath, kittest::smallImage());
    kit::media::OpenedTape first;
    ASSERT_TRUE(rig.openRemote(first).ok());
    kit::media::OpenedTape second;
    // The second open comes from the same process as the first, so a lock tied to the process
    // would let it in. It is the holder's line in the lock file that keeps it out.
    kit::media::TapeResult r = rig.openRemote(second);
    EXPECT_EQ(r.condition, kit::media::TapeCondition::Busy);
    char host[256] = {};
    // One byte is held back and the array starts zeroed, so the name ends in a null even where
    // gethostname cuts a long one and leaves it without one.
    gethostname(host, sizeof host - 1);
    const std::string lock = lockFileOf(rig.remotePath);
    EXPECT_EQ(r.detail, "drive busy: " + rig.remoteName + " is in use by process " + std::to_string(getpid()) + " on " +
                            host + " (lock backup:" + lock + ")");
    ASSERT_TRUE(first.medium->close().ok());
    // Releasing empties the lock file but leaves it in place, so an empty lock file means that
    // nobody holds the image.
    EXPECT_EQ(kittest::readFile(lock), "");  // released
    EXPECT_TRUE(rig.openRemote(second).ok());
}

// One lock per image whatever the path and whichever side: a program here
// and one through the tape server, each by any name of the image in its
// directory, keep each other out, and the image stays as it was.
TEST(RemoteImage, ProgramsHereAndThroughTheServerMeetInOneLockByAnyName) {
    ImageRig rig;
    const std::string image = rig.dir / "rr.tap", link = rig.dir / "link.tap", hard = rig.dir / "hard.tap";
    kittest::writeFile(image, kittest::smallImage());
    ASSERT_EQ(symlink("rr.tap", link.c_str()), 0);
    ASSERT_EQ(::link(image.c_str(), hard.c_str()), 0);
    const std::string before = kittest::readFile(image);
    // The names differ by symbolic link, hard link, user, doubled slash and "/./", yet all lead to
    // one file. The lock is named after the file's identity on its host and not after its path; a
    // lock named after the path would let most of these pairs in together.
    const std::vector<std::string> names = {image,
                                            link,
                                            hard,
                                            "backup:" + image,
                                            "backup:" + link,
                                            "backup:" + hard,
                                            "other@backup:/" + image,
                                            "backup:" + rig.dir.path + "/./rr.tap"};
    // A leading slash marks a local path; the other names carry a host and go through the server.
    // The two ways in must agree on the lock file's name and on the form of its lines.
    auto open = [&](const std::string& name, kit::media::OpenedTape& out) {
        kit::media::TapeEnvironment env = rig.env(name);
        if (name[0] == '/') return kit::opener::openTape(env, kit::media::TapeAccess::ReadWrite, out);
        return kit::remote::openRemoteTape(env, quickSettings(), rig.stateHome, kit::media::TapeAccess::ReadWrite, out);
    };
    for (const std::string& first : names) {
        kit::media::OpenedTape holder;
        ASSERT_TRUE(open(first, holder).ok()) << first;
        // All pairs are tried, a name against itself among them, so each way in is tested both as
        // the holder and as the one refused.
        for (const std::string& second : names) {
            SCOPED_TRACE(first + " held, then " + second);
            kit::media::OpenedTape refused;
            kit::media::TapeResult r = open(second, refused);
            EXPECT_EQ(r.condition, kit::media::TapeCondition::Busy) << r.detail;
            EXPECT_NE(r.detail.find("drive busy"), std::string::npos) << r.detail;
        }
        ASSERT_TRUE(holder.medium->close().ok()) << first;
        // The medium is destroyed before the image is read, so that anything its destructor might
        // still write would show in the comparison too.
        holder.medium.reset();
        EXPECT_EQ(kittest::readFile(image), before);
    }
    // Released, each takes it.
    for (const std::string& name : names) {
        kit::media::OpenedTape tape;
        kit::media::TapeResult r = open(name, tape);
        EXPECT_TRUE(r.ok()) << name << ": " << r.detail;
    }
}

// A lock file that is no list of holders, the one too large to read whole
// among them, is said and left as it is, here and through the server,
// within the wait.
TEST(RemoteImage, ALockFileThatIsNoListOfHoldersIsLeftAsItIs) {
    ImageRig rig;
    kittest::writeFile(rig.remotePath, kittest::smallImage());
    const std::string lock = lockFileOf(rig.remotePath);
    // A holder whose line is valid and whose server process, this test itself, is running. Its
    // lines must not be taken for stale, so each case below fails for the reason it names and not
    // because the list could be cleared.
    const kit::media::LockHolder live{"live", "elsewhere", 4243, getpid(), startTimeOf(getpid())};
    std::string many;
    while (many.size() <= kit::media::kLockFileLimit) many += live.line();
    // Each at once, though the wait is long, but for a last line that may
    // still be being written, which is waited for.
    const struct {
        const char* name;
        std::string text;
        const char* why;
        int waitMs;
    } cases[] = {
        {"larger than 1 MiB", many, "holds more than 1 MiB, more than any list of holders", 60000},
        {"a line of another's", live.line() + "notes of mine\n", "holds a line that is no holder's (line 2)", 60000},
        {"a line cut short", live.line() + "kovranex-lock cut", "ends in a line cut short", 200},
    };
    for (const auto& c : cases) {
        for (const std::string& name : {rig.remotePath, rig.remoteName}) {
            SCOPED_TRACE(std::string(c.name) + " through " + name);
            // The lock is written anew for each turn, so that the local and the remote program
            // meet the same bytes whatever the turn before did.
            writeText(lock, c.text);
            kit::media::TapeEnvironment env = rig.env(name);
            env.waitMs = c.waitMs;
            kit::media::OpenedTape tape;
            kit::media::TapeResult r = name[0] == '/' ? kit::opener::openTape(env, kit::media::TapeAccess::Read, tape)
                                                      : kit::remote::openRemoteTape(env, quickSettings(), rig.stateHome,
                                                                                    kit::media::TapeAccess::Read, tape);
            EXPECT_EQ(r.condition, kit::media::TapeCondition::IoError);
            // The message shows the lock as the user would have to name it: a plain path for a
            // local image, with the host in front for a remote one.
            std::string shownLock = (name[0] == '/' ? "" : "backup:") + lock;
            EXPECT_EQ(r.detail, "the lock " + shownLock + " " + c.why +
                                    ": it is left as it is (remove it once no kit program uses " + name + ")");
            EXPECT_EQ(kittest::readFile(lock), c.text);
        }
    }
}

TEST(RemoteImage, AWaitingProgramGetsTheLockWhenItIsReleased) {
    ImageRig rig;
    kittest::writeFile(rig.remotePath, kittest::smallImage());
    kit::media::OpenedTape first;
    ASSERT_TRUE(rig.openRemote(first).ok());
    kit::media::TapeEnvironment waiting = rig.env(rig.remoteName);
    // Must be longer than the time this test needs to see the waiter's line and close the first
    // tape, or the waiter gives up with Busy.
    waiting.waitMs = 5000;
    kit::media::TapeResult got;
    kit::media::OpenedTape second;
    // The thread writes `got` and `second`, and the test reads `got` after the join, so neither
    // needs a lock.
    std::thread waiter([&] {
        got = kit::remote::openRemoteTape(waiting, quickSettings(), rig.stateHome, kit::media::TapeAccess::ReadWrite,
                                          second);
    });
    // Released once the waiter has put its name down.
    auto lines = [&] {
        std::string lock = kittest::readFile(lockFileOf(rig.remotePath));
        return std::count(lock.begin(), lock.end(), '\n');
    };
    // Polls every 10 ms for at most about 5 seconds. Closing before the waiter has registered
    // would test a plain open of a free image instead of a handover.
    for (int i = 0; i < 500 && lines() < 2; ++i) usleep(10000);
    ASSERT_TRUE(first.medium->close().ok());
    waiter.join();
    EXPECT_TRUE(got.ok()) << got.detail;
}

TEST(RemoteImage, AStaleLockIsBrokenWithANoticeAndALiveOneIsNot) {
    ImageRig rig;
    kittest::writeFile(rig.remotePath, kittest::smallImage());
    const std::string lock = lockFileOf(rig.remotePath);
    // Process 4242 on "elsewhere" cannot be looked up from the image's host. What can be checked
    // there is the server process that served it, here one that has ended, and that decides
    // whether the lock is stale.
    kit::media::LockHolder gone{"gone", "elsewhere", 4242, endedProcess(), 12345};
    writeText(lock, gone.line());
    kit::media::OpenedTape tape;
    kit::media::TapeResult opened = rig.openRemote(tape);
    ASSERT_TRUE(opened.ok()) << opened.detail;
    ASSERT_EQ(tape.notices.size(), 1u);
    EXPECT_EQ(tape.notices[0],
              "broke the stale lock backup:" + lock + " of process 4242 on elsewhere: " + "its process has ended");
    ASSERT_TRUE(tape.medium->close().ok());

    // A holder elsewhere whose server session still runs on the host.
    kit::media::LockHolder live{"live", "elsewhere", 4243, getpid(), startTimeOf(getpid())};
    writeText(lock, live.line());
    kit::media::OpenedTape refused;
    kit::media::TapeResult r = rig.openRemote(refused);
    EXPECT_EQ(r.condition, kit::media::TapeCondition::Busy);
    EXPECT_NE(r.detail.find("in use by process 4243 on elsewhere"), std::string::npos) << r.detail;
    // The same pid started anew is another process.
    live.serverStart += 1;
    writeText(lock, live.line());
    EXPECT_TRUE(rig.openRemote(refused).ok());
}

// No image is made among the host's devices, however the path spells /dev.
TEST(RemoteImage, NoImageIsMadeBelowDev) {
    ImageRig rig;
    // The pid in the name keeps test runs at the same time apart, and makes it unlikely that a
    // file of this name is there beforehand.
    const std::string file = "kx-" + std::to_string(getpid()) + ".tap";
    for (const std::string& path : {"/dev/" + file, "//dev/" + file, "/./dev//" + file, "/tmp/../dev/" + file}) {
        SCOPED_TRACE(path);
        kit::media::OpenedTape tape;
        kit::media::TapeResult r = kit::remote::openRemoteTape(rig.env("backup:" + path), quickSettings(),
                                                               rig.stateHome, kit::media::TapeAccess::ReadWrite, tape);
        EXPECT_FALSE(r.ok());
        // The result is kept before it is checked, and the check does not end the test, so a file
        // that was made after all is still removed from /dev.
        bool made = access(("/dev/" + file).c_str(), F_OK) == 0;
        EXPECT_FALSE(made);
        if (made) unlink(("/dev/" + file).c_str());
    }
}

// The image through the server double, which serves real files.
struct DoubleRig {
    kittest::TempDir dir;
    kittest::StDouble drives;  // none is asked for
    // Has to come after drives, which its initializer uses. Members are destroyed in reverse
    // order, so the server also goes first.
    RmtServerDouble server{drives};
    std::string path = dir / "t.tap";

    kit::media::TapeResult open(kit::media::OpenedTape& out,
                                kit::media::TapeAccess access = kit::media::TapeAccess::ReadWrite) {
        kit::media::TapeEnvironment env;
        env.tape = "backup:" + path;
        env.waitMs = 0;
        // Hands out further sessions with the same double when the image code asks for one. It
        // captures this rig, so the tests declare the rig before their tapes, which are then
        // destroyed first.
        auto connect = [this](std::unique_ptr<kit::remote::RmtClient>& client, std::string&) {
            client = sessionWith(server);
            return 0;
        };
        // Enters below the remote shell and the parsing of the name: the session is already made,
        // and user, host and path are given as a triple that has to agree with env.tape.
        return kit::remote::openRemoteImage(sessionWith(server), connect, {"", "backup", path}, env, dir / "state",
                                            access, out);
    }
    // Counts over all requests the double has had since it was made. A test that is interested in
    // one phase takes the count before it and subtracts.
    size_t count(char command) {
        size_t n = 0;
        for (const std::string& r : server.requests()) n += r[0] == command;
        return n;
    }
};

TEST(RemoteImage, TravelsInFewRequests) {
    DoubleRig rig;
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.open(tape).ok());
    std::vector<uint8_t> record(10240, 0x17);
    kit::media::TapePosition late;
    for (int i = 0; i < 100; ++i) {
        // Taken just before record 90 is written, so it names the start of that record. The first
        // byte of every record holds its number, which is how the reads below prove that they came
        // to the right place.
        if (i == 90) {
            ASSERT_TRUE(tape.medium->tell(late).ok());
        }
        record[0] = static_cast<uint8_t>(i);
        ASSERT_TRUE(tape.medium->writeRecord(record.data(), record.size()).ok());
    }
    ASSERT_TRUE(tape.medium->writeMark().ok());
    // Remembers how many requests came before the close, so that the count below covers the close
    // alone. "L2 0" is a seek to 0 bytes from the end of the file, and its answer is the length.
    size_t closing = rig.server.requests().size();
    ASSERT_TRUE(tape.medium->close().ok());
    std::vector<std::string> closedWith = rig.server.requests();
    EXPECT_EQ(std::count(closedWith.begin() + static_cast<long>(closing), closedWith.end(), "L2 0"), 1)
        << "the image's length asked once, for its drive state and its index";
    // A hundred records take 100 * 10248 = 1024800 bytes, just under 1 MiB. One request per record
    // would come to a hundred writes.
    size_t writes = rig.count('W');
    EXPECT_LE(writes, 6u) << "one megabyte in requests of up to 1 MiB, and the lock";

    kit::media::OpenedTape again;
    size_t opening = rig.server.requests().size();
    ASSERT_TRUE(rig.open(again).ok());
    std::vector<std::string> openedWith = rig.server.requests();
    for (size_t i = opening; i < openedWith.size(); ++i) {
        const std::string& sent = openedWith[i];
        // Looks at opens of the image itself. The space after the path keeps out longer names that
        // begin the same, and O_EXCL is the mark of an open that means to create the file.
        EXPECT_FALSE(sent.rfind("O" + rig.path + " ", 0) == 0 && sent.find("O_EXCL") != std::string::npos)
            << "an image that is there is not made: " << sent;
    }
    ASSERT_TRUE(again.medium->rewind().ok());
    size_t readsBefore = rig.count('R');
    std::vector<uint8_t> got;
    for (int i = 0; i < 100; ++i) {
        kit::media::TapeResult r = kittest::readInto(*again.medium, got, 10240);
        ASSERT_TRUE(r.ok()) << i << ": " << r.detail;
        record[0] = static_cast<uint8_t>(i);
        ASSERT_EQ(got, record) << "record " << i;
    }
    EXPECT_LE(rig.count('R') - readsBefore, 12u) << "a megabyte read ahead in large requests";

    // A stored position is reached without reading the tape up to it.
    size_t before = rig.server.requests().size();
    ASSERT_TRUE(again.medium->locate(late).ok());
    ASSERT_TRUE(kittest::readInto(*again.medium, got, 10240).ok());
    EXPECT_EQ(got[0], 90);
    // Covers both the locate and the read. Walking over the 90 records in front would take many
    // more requests, or one very large read, which the next part rules out.
    EXPECT_LE(rig.server.requests().size() - before, 4u);
    ASSERT_TRUE(again.medium->close().ok());

    // So it is by a program that comes for that record alone (the quick
    // restore), which brings little more than the record itself.
    kit::media::OpenedTape third;
    ASSERT_TRUE(rig.open(third).ok());
    before = rig.server.requests().size();
    ASSERT_TRUE(third.medium->locate(late).ok());
    ASSERT_TRUE(kittest::readInto(*third.medium, got, 10240).ok());
    EXPECT_EQ(got[0], 90);
    std::vector<std::string> sent = rig.server.requests();
    size_t asked = 0;
    // An R request carries the number of bytes wanted after its letter. The sum is what was asked
    // for, and it must stay within 131072 bytes, about an eighth of the image.
    for (size_t i = before; i < sent.size(); ++i)
        if (sent[i][0] == 'R') asked += std::stoul(sent[i].substr(1));
    EXPECT_LE(asked, 128u * 1024) << "not a read-ahead of the whole megabyte";
}

TEST(RemoteImage, AFailedWriteLeavesATapeThatEndsCleanly) {
    DoubleRig rig;
    // The lock's line, the first megabyte of records, then a full disk.
    rig.server.failAt('W', 3, Fault::Refuse, ENOSPC);
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.open(tape).ok());
    std::vector<uint8_t> record(10240, 0x33);
    kit::media::TapeResult r;
    // Three hundred records are about 3 MB, more than the double takes before it refuses. The loop
    // ends at the first error, which comes later than the records it concerns, since they were
    // buffered and reported as written.
    for (int i = 0; i < 300 && r.ok(); ++i) r = tape.medium->writeRecord(record.data(), record.size());
    EXPECT_EQ(r.condition, kit::media::TapeCondition::IoError);
    EXPECT_NE(r.detail.find("No space left on device"), std::string::npos) << r.detail;
    // The error is not forgotten once it has been reported: a program that looks at the result of
    // close alone still learns that data was lost.
    EXPECT_FALSE(tape.medium->close().ok());

    kit::media::OpenedTape again;
    ASSERT_TRUE(rig.open(again).ok());
    kit::media::TapeStatus status;
    ASSERT_TRUE(again.medium->status(status).ok());
    // No problem may be reported on the next open: the tape has to end at a whole record, not in
    // the middle of one that was partly sent.
    EXPECT_EQ(status.problem, "");
    ASSERT_TRUE(again.medium->toEndOfData().ok());
    kit::media::TapePosition end;
    ASSERT_TRUE(again.medium->tell(end).ok());
    // 102 records take 1045296 bytes, and a 103rd would go past the 1048576 bytes of one request.
    EXPECT_EQ(end.block, 102);  // the records of the megabyte that was answered
    EXPECT_EQ(status.bytesUsed, 102u * 10248u);
}

// Records were reported written, then the write that carried them was
// refused: a later record's write, or a flush.  The tape says where it now
// ends and stands nowhere, and only what the host took is on it.
struct LostWrite {
    const char* name;
    int refusedWrite;  // the n-th W request, the lock's line being the first
    int records;       // written before the flush (all of them: until one fails)
    long endsAt;       // the block the tape ends at
};

// googletest finds this by the type's namespace and uses it to show the parameter. Without it a
// failure would print the raw bytes of the struct.
void PrintTo(const LostWrite& c, std::ostream* os) { *os << c.name; }

class RemoteImageLostWrite : public ::testing::TestWithParam<LostWrite> {};

TEST_P(RemoteImageLostWrite, SaysWhereTheTapeEndsAndForgetsThePosition) {
    const LostWrite& c = GetParam();
    DoubleRig rig;
    rig.server.failAt('W', c.refusedWrite, Fault::Refuse, ENOSPC);
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.open(tape).ok());
    std::vector<uint8_t> record(10240, 0x5A);
    kit::media::TapeResult r;
    for (int i = 0; i < c.records && r.ok(); ++i) {
        record[0] = static_cast<uint8_t>(i);
        r = tape.medium->writeRecord(record.data(), record.size());
    }
    // Reached with r still good in the flush case alone: its 5 records, 51240 bytes, are too few
    // to be sent before they are asked for, so the refusal shows up here. In the other case the
    // loop has already failed.
    if (r.ok()) r = tape.medium->flush();
    EXPECT_EQ(r.condition, kit::media::TapeCondition::IoError);
    EXPECT_EQ(r.detail,
              "cannot write the tape image: No space left on device; the tape now ends at tape file 0, "
              "block " +
                  std::to_string(c.endsAt) + ", and what was written after that is lost");
    kit::media::TapePosition p;
    ASSERT_TRUE(tape.medium->tell(p).ok());
    // All three parts are -1 when the position is not known. The program believes that it stands
    // after records that are lost, so a further write is refused until a move such as toEndOfData
    // or rewind gives the drive a known place again.
    EXPECT_EQ(p, (kit::media::TapePosition{-1, -1, -1}));
    EXPECT_EQ(tape.medium->writeRecord(record.data(), record.size()).condition, kit::media::TapeCondition::IoError);

    kit::media::TapeStatus status;
    ASSERT_TRUE(tape.medium->status(status).ok());
    EXPECT_EQ(status.bytesUsed, static_cast<uint64_t>(c.endsAt) * 10248u);
    ASSERT_TRUE(tape.medium->toEndOfData().ok());
    ASSERT_TRUE(tape.medium->tell(p).ok());
    EXPECT_EQ(p.file, 0);
    EXPECT_EQ(p.block, c.endsAt);
    ASSERT_TRUE(tape.medium->rewind().ok());
    std::vector<uint8_t> got;
    // The numbers in the first bytes show that the surviving records are the earliest ones, in
    // order and with no gap. When the tape ends at block 0 the loop does not run, and the read
    // after it must meet the end of data at once.
    for (long i = 0; i < c.endsAt; ++i) {
        ASSERT_TRUE(kittest::readInto(*tape.medium, got, 10240).ok()) << i;
        ASSERT_EQ(got.size(), 10240u);
        EXPECT_EQ(got[0], static_cast<uint8_t>(i));
    }
    EXPECT_EQ(kittest::readInto(*tape.medium, got, 10240).condition, kit::media::TapeCondition::EndOfData);
    tape.medium->close();
}

// In the first case the request with the lock's line and the first 102 records go through and the
// third is refused. In the second the first request that carries records is refused, so nothing is
// left and the tape ends at block 0.
INSTANTIATE_TEST_SUITE_P(Writes, RemoteImageLostWrite,
                         ::testing::Values(LostWrite{"ALaterWrite", 3, 300, 102}, LostWrite{"AFlush", 2, 5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteImage, ASessionLostInARecordIsAnErrorNamingTheHost) {
    DoubleRig rig;
    kittest::Bytes image;
    for (int i = 0; i < 4; ++i) kittest::record(image, 100000, static_cast<uint8_t>(i));
    kittest::writeFile(rig.path, image);
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.open(tape).ok());
    // Set after the open has succeeded, so that the session breaks while the record is read and
    // not while the image is being opened.
    rig.server.failAt('R', 0, Fault::CutShort);
    std::vector<uint8_t> got;
    kit::media::TapeResult r = kittest::readInto(*tape.medium, got, 200000);
    EXPECT_EQ(r.condition, kit::media::TapeCondition::IoError);
    EXPECT_EQ(r.detail, "lost the connection to backup in the middle of a record");
    // A record that came in part is not handed over. The caller gets the error and no bytes, so it
    // cannot take a piece for a short record.
    EXPECT_TRUE(got.empty());
    // The lost session stays the reported cause: close gives the same text again and not some
    // later error that follows from it.
    EXPECT_EQ(tape.medium->close().detail, r.detail);
}

TEST(RemoteImage, WhereNoLockCanBeMadeTheImageIsOnlyRead) {
    DoubleRig rig;
    kittest::writeFile(rig.path, kittest::smallImage());
    // Refuses just the making of files with this ending, so the image itself can still be opened
    // and read.
    rig.server.refuseCreating(".lock", EACCES);
    kit::media::OpenedTape tape;
    kit::media::TapeResult r = rig.open(tape);
    ASSERT_TRUE(r.ok()) << r.detail;
    ASSERT_EQ(tape.notices.size(), 1u);
    EXPECT_EQ(tape.notices[0], "cannot create the lock backup:" + lockFileOf(rig.path) + ": Permission denied; " +
                                   "the tape is used read-only");
    uint8_t data[10] = {};
    // The open asked for writing and was granted less, which is why this is WriteProtected.
    // Without a lock a write could meet another program's, while reading does no harm to the
    // image.
    EXPECT_EQ(tape.medium->writeRecord(data, sizeof data).condition, kit::media::TapeCondition::WriteProtected);
    std::vector<uint8_t> got;
    EXPECT_TRUE(kittest::readInto(*tape.medium, got).ok());
    EXPECT_EQ(got.size(), 100u);
}

}  // namespace

namespace {

// Looks for a part of a notice, so the tests need not fix its full text or its place among the
// others.
bool hasNotice(const kit::media::OpenedTape& tape, const std::string& part) {
    for (const std::string& n : tape.notices)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// A create stopped inside a record leaves the remote image ending in it:
// the data ends before it, and the next write goes there.
TEST(RemoteImage, ARecordCutByTheEndOfTheImageIsTheEndOfData) {
    ImageRig rig;
    Bytes b;
    // The record takes 4 + 10 + 4 = 18 bytes and the mark 4, which puts the next record at byte
    // 22. Its length word promises 10240 bytes, but the image ends after 30 of them, at byte 56.
    kittest::record(b, 10);
    kittest::mark(b);
    kittest::word(b, 10240);  // the record at byte 22, of which 30 bytes were written
    b.insert(b.end(), 30, 0);
    kittest::writeFile(rig.remotePath, b);
    {
        kit::media::OpenedTape tape;
        ASSERT_TRUE(rig.openRemote(tape).ok());
        EXPECT_TRUE(hasNotice(tape,
                              "a record cut short by the end of the tape image (a write that was stopped) was "
                              "found at byte 22"));
        ASSERT_TRUE(tape.medium->toEndOfData().ok());
        kit::media::TapePosition end;
        ASSERT_TRUE(tape.medium->tell(end).ok());
        // File 1, block 0, byte 22: the end of data lies at the start of the cut record, so the
        // next write replaces its length word and not the bytes behind it.
        EXPECT_EQ(end, (kit::media::TapePosition{1, 0, 22}));
        uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
        ASSERT_TRUE(tape.medium->writeRecord(data, sizeof data).ok());
        ASSERT_TRUE(tape.medium->close().ok());
    }
    kit::media::OpenedTape again;
    ASSERT_TRUE(rig.openRemote(again).ok());
    // The new record is shorter than the 34 bytes of the cut one, and the file cannot be
    // shortened. That the notice is gone shows that the bytes left over are not read as a record
    // any more.
    EXPECT_FALSE(hasNotice(again, "cut short"));
    ASSERT_TRUE(again.medium->rewind().ok());
    ASSERT_TRUE(again.medium->spaceFiles(1).ok());
    uint8_t buffer[64];
    size_t length = 0;
    ASSERT_TRUE(again.medium->readRecord(buffer, sizeof buffer, length).ok());
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(buffer[6], 7);
}

// The drive state was kept at the end of the tape; then the tape mark that
// ends tape file 0 was turned to garbage, the image's size unchanged (all
// a remote image's state is checked by) and its index lost: that position
// cannot be reached, and the beginning of tape would be a guess that a
// write turns into the loss of the tape.
TEST(RemoteImage, APositionBeyondDamageIsNotKnownAndNothingIsWrittenThere) {
    ImageRig rig;
    Bytes b;
    kittest::record(b, 10);
    kittest::mark(b);
    kittest::record(b, 20);
    kittest::writeFile(rig.remotePath, b);
    {
        kit::media::OpenedTape tape;
        ASSERT_TRUE(rig.openRemote(tape).ok());
        ASSERT_TRUE(tape.medium->toEndOfData().ok());
        ASSERT_TRUE(tape.medium->close().ok());
    }
    // The mark is bytes 18 to 21, after the first record of 18 bytes. Changing its last byte
    // leaves a word that is neither a mark nor a length that fits, with the file still 50 bytes
    // long.
    b[21] = 0x7F;
    kittest::writeFile(rig.remotePath, b);
    // The index could lead past the damage to the saved position. With it gone the way there is
    // through the damaged word, so the saved state names a place that cannot be reached.
    unlink(kit::remote::remoteStateFiles(rig.stateHome, {"", "backup", rig.remotePath}).index.c_str());
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.openRemote(tape).ok());
    EXPECT_TRUE(hasNotice(tape, "the position is not known: rewind first")) << ::testing::PrintToString(tape.notices);
    kit::media::TapePosition p;
    ASSERT_TRUE(tape.medium->tell(p).ok());
    EXPECT_EQ(p.file, -1);
    uint8_t data[4] = {};
    // Both kinds of write must be refused while the position is unknown. Had the drive fallen back
    // to the beginning of the tape, either would have cut off everything recorded.
    EXPECT_FALSE(tape.medium->writeMark().ok());
    EXPECT_FALSE(tape.medium->writeRecord(data, sizeof data).ok());
    ASSERT_TRUE(tape.medium->close().ok());
    std::string now = kittest::readFile(rig.remotePath);
    // Compared after the close, so that a write held back until then would be seen as well. The
    // damaged byte is part of the expected content, as nothing may try to mend it.
    EXPECT_EQ(now, std::string(b.begin(), b.end()));
}
