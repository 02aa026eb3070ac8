// TAPE.EXE run as a program on a small image: what each word sequence
// prints, its exit code, and where the next run finds the tape.
#include <gtest/gtest.h>
#include <sys/file.h>

#include "kit_fixture.h"
#include "tape_state.h"

using namespace kittest;

namespace {

struct Sequence {
    const char* name;
    std::vector<const char*> steps;  // every step but the last must succeed
    int rc;                          // exit code of the last step
    const char* said;                // in the last step's output (stdout or stderr)
    const char* tell;                // TELL in a fresh run afterwards; nullptr: no tape
};

const std::vector<Sequence> kSequences = {
    {"FileForward", {"FILE 1"}, 0, "Moved forward 1 tape file: now at tape file 1, block 0.",
     "At tape file 1, block 0."},
    {"FileForwardThenBack", {"FILE 2", "FILE -1"}, 0, "Moved back 1 tape file: now at tape file 1, block 0.",
     "At tape file 1, block 0."},
    {"FileBackFromInsideAFile", {"FILE 1", "BLOCK 1", "FILE -1"}, 0, "now at tape file 0, block 0",
     "At tape file 0, block 0."},
    {"FileZeroGoesToTheFilesBeginning", {"FILE 2", "BLOCK 1", "FILE 0"}, 0, "tape file 2, block 0",
     "At tape file 2, block 0."},
    {"FileBackwardAcrossSeveral", {"END", "FILE -2"}, 0, "Moved back 2 tape files: now at tape file 0, block 0.",
     "At tape file 0, block 0."},
    {"FilePastEndOfDataStopsThere", {"FILE 5"}, 1, "TAPE.EXE: end of data after 2 of 5 tape files; now at tape file 2, block 1\n",
     "At tape file 2, block 1."},
    {"FileBackPastBeginning", {"FILE 1", "FILE -3"}, 1, "beginning of tape reached after 1 of 3 tape files",
     "At tape file 0, block 0."},
    {"BlockForward", {"BLOCK 2"}, 0, "Moved forward 2 blocks: now at tape file 0, block 2.",
     "At tape file 0, block 2."},
    {"BlockForwardStopsAcrossATapeMark", {"BLOCK 5"}, 1, "TAPE.EXE: tape mark crossed after 3 of 5 blocks; now at tape file 1, block 0\n",
     "At tape file 1, block 0."},
    {"BlockBackward", {"FILE 1", "BLOCK 2", "BLOCK -1"}, 0, "Moved back 1 block: now at tape file 1, block 1.",
     "At tape file 1, block 1."},
    {"BlockBackwardAcrossATapeMark", {"FILE 1", "BLOCK -1"}, 1, "TAPE.EXE: tape mark crossed after 0 of 1 block; now at tape file 0, block 3\n",
     "At tape file 0, block 3."},
    {"BlockBackPastBeginning", {"BLOCK 1", "BLOCK -4"}, 1, "beginning of tape reached after 1 of 4 blocks",
     "At tape file 0, block 0."},
    {"BlockForwardAtEndOfData", {"END", "BLOCK 1"}, 1, "TAPE.EXE: end of data after 0 of 1 block; now at tape file 2, block 1\n",
     "At tape file 2, block 1."},
    {"End", {"END"}, 0, "At end of data: tape file 2, block 1.", "At tape file 2, block 1."},
    {"MarkInTheMiddleCutsTheRest", {"FILE 1", "BLOCK 1", "MARK", "REW", "END", "INQ"}, 0,
     "Loaded, at tape file 2, block 0 (end of data), variable block size.\n2 tape files recorded, 492 bytes used,",
     "At tape file 2, block 0."},
    {"Erase", {"FILE 1", "ERASE", "INQ"}, 0, "\n0 tape files recorded, 0 bytes used, not write-protected.\n",
     "At tape file 0, block 0."},
    {"Rewind", {"END", "REW"}, 0, "Tape rewound: at beginning of tape.", "At tape file 0, block 0."},
    {"Retension", {"FILE 1", "RET"}, 0, "Tape retensioned", "At tape file 0, block 0."},
    {"InquiryDoesNotMove", {"FILE 1", "BLOCK 1", "INQ"}, 0,
     "Loaded, at tape file 1, block 1, variable block size.\n3 tape files recorded, 568 bytes used, not write-protected.\n",
     "At tape file 1, block 1."},
    {"WordsInEitherCase", {"file 1", "Block 1", "tell"}, 0, "At tape file 1, block 1", "At tape file 1, block 1."},
    {"UnloadThenMove", {"UNLOAD", "FILE 1"}, 1, "TAPE.EXE: no tape loaded (LOAD loads it)\n", nullptr},
    {"UnloadThenBlock", {"UNLOAD", "BLOCK 1"}, 1, "TAPE.EXE: no tape loaded (LOAD loads it)\n", nullptr},
    {"UnloadThenInquire", {"UNLOAD", "INQ"}, 0, "\nNo tape loaded, variable block size.\n", nullptr},
    {"UnloadThenLoad", {"FILE 1", "UNLOAD", "LOAD"}, 0, "Tape loaded: at beginning of tape.",
     "At tape file 0, block 0."},
    {"BlockSize", {"BLOCKSIZE 1024", "INQ"}, 0, "block size 1024 bytes", "At tape file 0, block 0."},
    {"VariableBlockSize", {"BLOCKSIZE 512", "BLOCKSIZE 0", "INQ"}, 0, "variable block size",
     "At tape file 0, block 0."},
    // Usage errors leave the tape where it was.
    {"CountMissing", {"FILE 1", "FILE"}, 2, "FILE needs an operand", "At tape file 1, block 0."},
    {"CountNotANumber", {"BLOCK -x"}, 2, "TAPE.EXE: BLOCK needs a whole number, not \"-x\"\n", "At tape file 0, block 0."},
    {"CountOutOfRange", {"FILE 99999999999999999999"}, 2, "FILE count out of range", "At tape file 0, block 0."},
    {"CountWithTrailingText", {"FILE 3x"}, 2, "not \"3x\"", "At tape file 0, block 0."},
    {"BlockSizeNotOffered", {"BLOCKSIZE 2048"}, 2, "BLOCKSIZE takes 512, 1024 or 0", "At tape file 0, block 0."},
    {"OperandNotTaken", {"TELL 3"}, 2, "TELL takes no operand", "At tape file 0, block 0."},
    {"NoWord", {""}, 2, "no command word", "At tape file 0, block 0."},
    {"UnknownWord", {"SPIN"}, 2, "TAPE.EXE: unknown word \"SPIN\" (TAPE.EXE --help lists the words)\n", "At tape file 0, block 0."},
};

// A temporary directory with the image TAPE names.
struct TapeFixture {
    TempDir dir;
    std::string image = dir / "tape.tap";
    ProgramRun run(const std::string& args, std::map<std::string, std::string> env = {}) {
        env.emplace("TAPE", image);
        return runProgram(TAPE_EXE, args, env, dir.path);
    }
};

class TapeExe : public ::testing::Test, public TapeFixture {};
class TapeWords : public ::testing::TestWithParam<Sequence>, public TapeFixture {};

TEST_P(TapeWords, LeavePositionAndSay) {
    const Sequence& s = GetParam();
    writeFile(image, smallImage());
    ProgramRun last;
    for (size_t i = 0; i < s.steps.size(); ++i) {
        last = run(s.steps[i]);
        if (i + 1 < s.steps.size()) {
            ASSERT_EQ(last.rc, 0) << s.steps[i] << ": " << last.err;
        }
    }
    EXPECT_EQ(last.rc, s.rc) << last.out << last.err;
    EXPECT_NE((last.out + last.err).find(s.said), std::string::npos) << "stdout: " << last.out << "stderr: " << last.err;
    if (s.rc == 0) {
        EXPECT_EQ(last.err, "");
    } else {
        EXPECT_EQ(last.out, "");
    }
    ProgramRun tell = run("TELL");
    if (s.tell) {
        EXPECT_EQ(tell.rc, 0) << tell.err;
        EXPECT_EQ(tell.out, std::string(s.tell) + "\n");
        EXPECT_EQ(tell.err, "");
    } else {
        EXPECT_EQ(tell.rc, 1);
        EXPECT_NE(tell.err.find("no tape loaded"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, TapeWords, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TapeExe, MarkInTheMiddleLeavesNothingOfTheOldRecordingBehind) {
    writeFile(image, smallImage());
    ASSERT_EQ(run("FILE 1").rc, 0);
    ASSERT_EQ(run("BLOCK 1").rc, 0);
    ASSERT_EQ(run("MARK").rc, 0);
    Bytes expected;
    record(expected, 100);
    record(expected, 101);
    record(expected, 200);
    mark(expected);
    record(expected, 50);
    mark(expected);
    EXPECT_EQ(readFile(image), std::string(expected.begin(), expected.end()));
}

TEST_F(TapeExe, FirstUseCreatesABlankDefaultImage) {
    ProgramRun r = runProgram(TAPE_EXE, "INQ", {{"XDG_DATA_HOME", dir / "data"}}, dir.path);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Virtual tape " + dir / "data/kovranex/tape.tap\nLoaded, at tape file 0, block 0", 0), 0u)
        << r.out;
    EXPECT_NE(r.err.find("created a blank tape image"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((dir / "data/kovranex/tape.tap").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(TapeExe, HelpAndVersion) {
    ProgramRun help = run("--help");
    EXPECT_EQ(help.rc, 0);
    for (const char* word : {"LOAD", "UNLOAD", "INQ", "BLOCKSIZE", "RET", "REW", "ERASE", "FILE", "BLOCK", "END", "TELL", "MARK"})
        EXPECT_NE(help.out.find(std::string("  ") + word), std::string::npos) << word;
    ProgramRun version = run("--version");
    EXPECT_EQ(version.rc, 0);
    EXPECT_EQ(version.out.rfind("TAPE.EXE", 0), 0u);
}

TEST_F(TapeExe, CapacityEndsTheMediumForWriting) {
    writeFile(image, smallImage());
    ProgramRun r = run("INQ", {{"KOVRANEX_TAPE_CAPACITY", "600"}});
    EXPECT_NE(r.out.find("568 bytes of 600 bytes used, not write-protected.\n"), std::string::npos) << r.out;
    r = run("INQ", {{"KOVRANEX_TAPE_CAPACITY", "568"}});
    EXPECT_NE(r.out.find("568 bytes of 568 bytes used (full), not write-protected.\n"), std::string::npos) << r.out;
    r = run("INQ", {{"KOVRANEX_TAPE_CAPACITY", "lots"}});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("KOVRANEX_TAPE_CAPACITY"), std::string::npos);
}

// Persistence between runs: the drive state beside the image.
TEST_F(TapeExe, PositionOfOneRunIsThePositionOfTheNext) {
    writeFile(image, smallImage());
    ASSERT_EQ(run("FILE 1").rc, 0);
    ASSERT_EQ(run("BLOCK 1").rc, 0);
    EXPECT_EQ(run("TELL").out, "At tape file 1, block 1.\n");
    // Written through a temporary file renamed into place: nothing else stays.
    for (const char* name : {"tape.tap", "tape.tap.lock", "tape.tap.state"}) {
        struct stat st;
        EXPECT_EQ(stat((dir / name).c_str(), &st), 0) << name;
    }
    EXPECT_EQ(system(("test $(ls -A '" + dir.path + "' | wc -l) -eq 3").c_str()), 0);
}

struct Tampering {
    const char* name;
    void (*tamper)(const std::string& image);
    const char* notice;
};

const std::vector<Tampering> kTamperings = {
    {"ImageGrew", [](const std::string& image) { std::ofstream(image, std::ios::app | std::ios::binary).write("\0\0\0\0", 4); },
     "the tape image changed"},
    {"ImageReplaced",
     [](const std::string& image) {
         std::string copy = image + ".new";
         writeFile(copy, smallImage());
         std::rename(copy.c_str(), image.c_str());
     },
     "the tape image changed"},
    {"StateGarbled", [](const std::string& image) { std::ofstream(image + ".state") << "kovranex-tape-state 1\nloaded x\n"; },
     "is unreadable"},
    {"StateNotAStateFile", [](const std::string& image) { std::ofstream(image + ".state") << "hello\n"; }, "is unreadable"},
    {"PositionBeyondTheImage",
     [](const std::string& image) {
         struct stat st;
         stat(image.c_str(), &st);
         kit::DriveState state;
         state.offset = static_cast<uint64_t>(st.st_size) + 100;
         state.position = {2, 5, 9};
         std::ofstream(image + ".state") << kit::formatState(state, kit::identityOf(st));
     },
     "beyond the end of the tape image"},
};

class UntrustedState : public ::testing::TestWithParam<Tampering>, public TapeFixture {};

TEST_P(UntrustedState, FallsBackToLoadedAtBeginningAndSaysSo) {
    writeFile(image, smallImage());
    ASSERT_EQ(run("FILE 1").rc, 0);
    ASSERT_EQ(run("BLOCK 1").rc, 0);
    ASSERT_EQ(run("UNLOAD").rc, 0);
    GetParam().tamper(image);
    ProgramRun r = run("TELL");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "At tape file 0, block 0.\n");
    EXPECT_NE(r.err.find(GetParam().notice), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("assuming the tape is loaded at the beginning of tape"), std::string::npos) << r.err;
    // The fresh state is trusted again by the next run.
    EXPECT_EQ(run("FILE 1").rc, 0);
    ProgramRun again = run("TELL");
    EXPECT_EQ(again.out, "At tape file 1, block 0.\n");
    EXPECT_EQ(again.err, "");
}

INSTANTIATE_TEST_SUITE_P(State, UntrustedState, ::testing::ValuesIn(kTamperings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TapeExe, SecondProgramReportsDriveBusyWhileTheLockIsHeld) {
    writeFile(image, smallImage());
    ASSERT_EQ(run("FILE 1").rc, 0);
    int fd = open((image + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ProgramRun busy = run("FILE 1", {{"KOVRANEX_TAPE_WAIT_MS", "200"}});
    EXPECT_EQ(busy.rc, 1);
    EXPECT_NE(busy.err.find("drive busy"), std::string::npos) << busy.err;
    EXPECT_EQ(busy.out, "");
    close(fd);
    // It did not move the tape: the next program finds it where it was.
    EXPECT_EQ(run("TELL").out, "At tape file 1, block 0.\n");
}

TEST_F(TapeExe, SecondProgramWaitsForTheLockAndThenProceeds) {
    writeFile(image, smallImage());
    std::string lock = image + ".lock";
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    Started waiting = startProgram(TAPE_EXE, "FILE 1", {{"TAPE", image}, {"KOVRANEX_TAPE_WAIT_MS", "20000"}}, dir.path);
    ASSERT_GT(waiting.pid, 0);
    // Once it has the lock file open it is waiting for the lock.
    EXPECT_TRUE(waitUntilOpen(waiting.pid, lock, 10000));
    close(fd);
    ProgramRun r = finish(waiting);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "Moved forward 1 tape file: now at tape file 1, block 0.\n");
}

TEST_F(TapeExe, DamagedImageIsReportedWithItsOffset) {
    Bytes b;
    record(b, 10);
    word(b, 20);  // a record of 20 bytes whose trailer says 21
    for (int i = 0; i < 20; ++i) b.push_back(0);
    word(b, 21);
    writeFile(image, b);
    for (const char* words : {"END", "FILE 1", "BLOCK 3"}) {
        ProgramRun r = run(words);
        EXPECT_EQ(r.rc, 1) << words;
        EXPECT_NE(r.err.find("tape image damaged at byte 18"), std::string::npos) << words << ": " << r.err;
        EXPECT_NE(r.err.find("\nTAPE.EXE: stopped at tape file 0, block 1\n"), std::string::npos) << words << ": " << r.err;
        EXPECT_EQ(run("REW").rc, 0);
    }
    ProgramRun inq = run("INQ");
    EXPECT_EQ(inq.rc, 1);
    EXPECT_NE(inq.err.find("damaged at byte 18"), std::string::npos);
}

TEST(TarStandIn, ShowsEveryWordItReceived) {
    TempDir dir;
    ProgramRun r = runProgram(TAR_EXE, "-c  -v   C:\\FILES\\*.*", {}, dir.path);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "TAR.EXE (stand-in): [-c] [-v] [C:\\FILES\\*.*]\n");
    ProgramRun help = runProgram(TAR_EXE, "--help", {}, dir.path);
    EXPECT_EQ(help.rc, 0);
    EXPECT_NE(help.out.find("performs no archiving"), std::string::npos);
}

}  // namespace
