// The four backup procedures as the create menu passes them: the first
// generation, then a file changed, one added, one renamed and one deleted,
// then the second answer twice.  Which names each archive holds, and what
// a sequential restore of all of them in order gives back.  And a create
// stopped in the middle leaves the dump file and the archive-bit record as
// they were.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <set>

#include "tests/support/program.h"
#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

// A backup's start is read from the kernel's coarse clock, and file times
// come from it too, or, where the file system gives fine-grained times,
// from the fine clock, which runs ahead of the coarse one.  Wait until the
// coarse clock has passed this moment, so that what follows begins later
// than any change made before.
void clockMovesOn() {
    timespec now, coarse;
    clock_gettime(CLOCK_REALTIME, &now);
    for (int i = 0; i < 1000000; ++i) {
        clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
        if (coarse.tv_sec > now.tv_sec || (coarse.tv_sec == now.tv_sec && coarse.tv_nsec > now.tv_nsec)) return;
        sched_yield();
    }
    FAIL() << "the coarse clock stood still";
}

class Generations : public TarTest {
protected:
    void SetUp() override {
        TarTest::SetUp();
        makeDirs(home + "/t");
        writeFile(home + "/t/keep.txt", "kept\n");
        writeFile(home + "/t/change.txt", "first\n");
        writeFile(home + "/t/gone.txt", "to be deleted\n");
        writeFile(home + "/t/old-name.txt", "renamed\n");
        // The first generation begins after the tree was made, or a file
        // of its last clock tick counts as changed since.
        clockMovesOn();
    }
    void changeTheTree() {
        clockMovesOn();
        writeFile(home + "/t/change.txt", "second\n");
        writeFile(home + "/t/new.txt", "added\n");
        ASSERT_EQ(rename((home + "/t/old-name.txt").c_str(), (home + "/t/new-name.txt").c_str()), 0);
        ASSERT_EQ(unlink((home + "/t/gone.txt").c_str()), 0);
        clockMovesOn();
    }
    std::set<std::string> archived(size_t tapeFile) {
        Outcome listed = gnuTar({"-tf", tapeFileAsArchive(tapeFile, "check.tar")}, root);
        EXPECT_EQ(listed.rc, 0) << listed.err;
        std::vector<std::string> names = lines(listed.out);
        return {names.begin(), names.end()};
    }
    // TAR.EXE started in C: with the fixture's environment, its output
    // thrown away; not waited for.
    testsupport::Process startTar(const std::string& args) {
        testsupport::Command command;
        command.program = TAR_EXE;
        command.args = splitWords(args);
        command.cwd = home;
        command.env = env();
        command.out = command.err = testsupport::Stream::null();
        return testsupport::Process(command);
    }
};

using Names = std::set<std::string>;

TEST_F(Generations, EachProcedureTakesWhatItShouldAndTheRestoreGivesTheLatestState) {
    const Names all = {"t/", "t/keep.txt", "t/change.txt", "t/gone.txt", "t/old-name.txt"};
    const Names changed = {"t/", "t/change.txt", "t/new.txt", "t/new-name.txt"};
    const struct {
        const char *first, *second;
        Names secondTwice;  // what the second answer takes again
    } procedures[] = {
        {"-G f -g C:\\TAR_TAPE.DMP", "-G i -g C:\\TAR_TAPE.DMP", {}},
        {"-G f -g C:\\TAR_TAPE.DMP", "-G s -g C:\\TAR_TAPE.DMP", changed},
        {"--reset-archive", "--archive", {}},
        {"--reset-archive", "--archive-only", changed},
    };
    int n = 0;
    for (const auto& p : procedures) {
        SCOPED_TRACE(p.second);
        TearDown();
        SetUp();
        ASSERT_EQ(tar(std::string("-c ") + p.first + " C:\\t").rc, 0);
        changeTheTree();
        for (int twice = 0; twice < 2; ++twice) {
            Outcome r = tar(std::string("-c ") + p.second + " C:\\t");
            ASSERT_EQ(r.rc, 0) << r.err;
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(archived(0), all);
        EXPECT_EQ(archived(1), changed);
        EXPECT_EQ(archived(2), p.secondTwice);
        if (std::string(p.first) == "--reset-archive") {
            // --archive marks what it took and drops the deleted file's
            // entry; --archive-only leaves the record as the reset made it.
            std::string bits = readFile(home + "/.local/state/kovranex/archive-bits");
            bool marks = std::string(p.second) == "--archive";
            EXPECT_EQ(bits.find("/t/new.txt\"") != std::string::npos, marks) << bits;
            EXPECT_EQ(bits.find("/t/gone.txt\"") != std::string::npos, !marks) << bits;
        }

        std::string into = root + "/restore" + std::to_string(n++);
        makeDirs(into);
        ASSERT_EQ(tar("-x", into).rc, 0);
        EXPECT_EQ(readFile(into + "/t/change.txt"), "second\n");
        Names restored;
        for (const std::string& line : lines(describeTree(into + "/t", false)))
            restored.insert(line.substr(0, line.find(' ')));
        // A deletion is not recorded by either kind of procedure.
        EXPECT_EQ(restored, (Names{"keep.txt", "change.txt", "gone.txt", "old-name.txt", "new.txt", "new-name.txt"}));
    }
}

TEST_F(Generations, AMissingDumpFileMakesAFullBackupAndSaysSo) {
    Outcome r = tar("-c -G i -g C:\\NONE.DMP C:\\t");
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.err.find("the dump file C:\\NONE.DMP cannot be used (there is none): a full backup is made"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(archived(0).size(), 5u);
    EXPECT_EQ(readFile(home + "/NONE.DMP").rfind("KOVRANEX-DUMP 1\nfull ", 0), 0u);
}

// The end of the archive-bit record after a --reset-archive: a run cut
// off, as a kill while it was appended leaves it, is left out (the marks
// before it hold); a damaged one is said, and everything taken again.
TEST_F(Generations, ACutRunOfTheArchiveBitsIsLeftOutAndADamagedOneSaid) {
    const struct {
        const char* what;
        const char* tail;
        bool damaged;
    } cases[] = {
        {"a run cut off", "run 90 0123456789abcdef\n1 2 3", false},
        {"a damaged run", "run 4 0123456789abcdef\nxyz\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::string record = home + "/.local/state/kovranex/archive-bits";
        ASSERT_EQ(tar("-c --reset-archive C:\\t").rc, 0);
        writeFile(record, readFile(record) + c.tail, 0600);
        Outcome r = tar("-c --archive C:\\t");
        ASSERT_EQ(r.rc, 0) << r.err;
        const bool said =
            r.err.find("the archive-bit record cannot be read (" + record + ": the run at byte ") != std::string::npos;
        EXPECT_EQ(said, c.damaged) << r.err;
        EXPECT_EQ(r.err.find("does not match its checksum): every file is taken as unmarked") != std::string::npos,
                  c.damaged)
            << r.err;
        const Names all = {"t/", "t/keep.txt", "t/change.txt", "t/gone.txt", "t/old-name.txt"};
        EXPECT_EQ(archived(1), c.damaged ? all : Names());
        // Replaced or cut away, the record holds every mark again.
        r = tar("-c --archive C:\\t");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(archived(2), Names{});
    }
}

TEST_F(Generations, ACreateStoppedInTheMiddleMarksNothing) {
    const struct {
        const char *first, *second;
        int signal;
    } cases[] = {
        {"-G f -g C:\\TAR_TAPE.DMP", "-G i -g C:\\TAR_TAPE.DMP", SIGKILL},
        {"--reset-archive", "--archive", SIGKILL},
        {"--reset-archive", "--archive", SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        TearDown();
        SetUp();
        ASSERT_EQ(tar(std::string("-c ") + c.first + " C:\\t").rc, 0);
        std::string dump = readFile(home + "/TAR_TAPE.DMP");
        std::string bits = readFile(home + "/.local/state/kovranex/archive-bits");
        EXPECT_NE(dump + bits, "");
        // A big changed file, so the create is caught while it reads it.
        clockMovesOn();
        writeFile(home + "/t/big.bin", std::string(64 << 20, 'b'));
        testsupport::Process create = startTar(std::string("-c ") + c.second + " C:\\t");
        ASSERT_TRUE(create.started()) << create.failure();
        struct stat st {};
        for (int i = 0; i < 20000 && (stat(tape.c_str(), &st) != 0 || st.st_size < (4 << 20)); ++i) usleep(1000);
        ASSERT_GE(st.st_size, 4 << 20) << "the create did not get going";
        kill(create.pid(), c.signal);
        testsupport::Finished stopped = create.wait();
        EXPECT_TRUE(WIFSIGNALED(stopped.waitStatus) || stopped.exitCode() == 2);
        EXPECT_EQ(readFile(home + "/TAR_TAPE.DMP"), dump);
        EXPECT_EQ(readFile(home + "/.local/state/kovranex/archive-bits"), bits);
        // The first archive reads whole; the stopped one up to where it stopped.
        Outcome listed = tar("-t");
        EXPECT_NE(listed.out.find("Tape file 0:\nt/\n"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("t/keep.txt\n"), std::string::npos) << listed.out;
        if (c.signal != SIGINT) continue;  // a kill may leave a record half written, which stops an append
        // The next backup takes what the stopped one did not mark.
        Outcome again = tar(std::string("-c ") + c.second + " C:\\t");
        EXPECT_EQ(again.rc, 0) << again.err;
        EXPECT_NE(again.out.find("Archived 2 files"), std::string::npos) << again.out;
    }
}

}  // namespace
}  // namespace tartest
