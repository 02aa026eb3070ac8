// TAPE.EXE run as a program on a small image: what each word sequence
// prints, its exit code, where the next run finds the tape, the lock on
// the image whatever name leads to it, and nothing half-written.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <set>
#include <thread>

#include "kit/media/tape_state.h"
#include "tests/kit/kit_fixture.h"

using namespace kittest;

namespace {

// One row is a little session: every step is a program run of its own, so a position reached by
// one step gets to the next through the kept drive state and not through memory.
struct Sequence {
    const char* name;
    std::vector<const char*> steps;  // every step but the last must succeed
    int rc;                          // exit code of the last step
    // A part of the output is enough, but a row that gives a whole line with its newline also
    // fixes how that line ends.
    const char* said;                // in the last step's output (stdout or stderr)
    // For a failed move this is where the tape stopped, which need not be where it started: FILE 5
    // fails and still leaves the tape at file 2, block 1.
    const char* tell;                // TELL in a fresh run afterwards; nullptr: no tape
};

// Must stay in the namespace of Sequence for gtest to find it; a failing row is then shown by its
// name.
void PrintTo(const Sequence& c, std::ostream* os) { *os << c.name; }

// File 0 of the image holds three blocks, and file 2 ends after block 1 with no tape mark behind
// it. A tape mark stops a block move but is itself passed: BLOCK 5 counts 3 blocks and stands at
// file 1, block 0, while BLOCK -1 from there counts 0 and stands before the mark, at file 0, block
// 3. FILE -1 goes to the beginning of the file before, not to its end. Exit code 1 is a move or
// drive failure, 2 a usage error.
const std::vector<Sequence> kSequences = {
    {"FileForward",
     {"FILE 1"},
     0,
     "Moved forward 1 tape file: now at tape file 1, block 0.",
     "At tape file 1, block 0."},
    {"FileForwardThenBack",
     {"FILE 2", "FILE -1"},
     0,
     "Moved back 1 tape file: now at tape file 1, block 0.",
     "At tape file 1, block 0."},
    {"FileBackFromInsideAFile",
     {"FILE 1", "BLOCK 1", "FILE -1"},
     0,
     "now at tape file 0, block 0",
     "At tape file 0, block 0."},
    {"FileZeroGoesToTheFilesBeginning",
     {"FILE 2", "BLOCK 1", "FILE 0"},
     0,
     "tape file 2, block 0",
     "At tape file 2, block 0."},
    {"FileBackwardAcrossSeveral",
     {"END", "FILE -2"},
     0,
     "Moved back 2 tape files: now at tape file 0, block 0.",
     "At tape file 0, block 0."},
    {"FilePastEndOfDataStopsThere",
     {"FILE 5"},
     1,
     "TAPE.EXE: end of data after 2 of 5 tape files; now at tape file 2, block 1\n",
     "At tape file 2, block 1."},
    {"FileBackPastBeginning",
     {"FILE 1", "FILE -3"},
     1,
     "beginning of tape reached after 1 of 3 tape files",
     "At tape file 0, block 0."},
    {"BlockForward",
     {"BLOCK 2"},
     0,
     "Moved forward 2 blocks: now at tape file 0, block 2.",
     "At tape file 0, block 2."},
    {"BlockForwardStopsAcrossATapeMark",
     {"BLOCK 5"},
     1,
     "TAPE.EXE: tape mark crossed after 3 of 5 blocks; now at tape file 1, block 0\n",
     "At tape file 1, block 0."},
    {"BlockBackward",
     {"FILE 1", "BLOCK 2", "BLOCK -1"},
     0,
     "Moved back 1 block: now at tape file 1, block 1.",
     "At tape file 1, block 1."},
    {"BlockBackwardAcrossATapeMark",
     {"FILE 1", "BLOCK -1"},
     1,
     "TAPE.EXE: tape mark crossed after 0 of 1 block; now at tape file 0, block 3\n",
     "At tape file 0, block 3."},
    {"BlockBackPastBeginning",
     {"BLOCK 1", "BLOCK -4"},
     1,
     "beginning of tape reached after 1 of 4 blocks",
     "At tape file 0, block 0."},
    {"BlockForwardAtEndOfData",
     {"END", "BLOCK 1"},
     1,
     "TAPE.EXE: end of data after 0 of 1 block; now at tape file 2, block 1\n",
     "At tape file 2, block 1."},
    {"End", {"END"}, 0, "At end of data: tape file 2, block 1.", "At tape file 2, block 1."},
    {"MarkInTheMiddleCutsTheRest",
     {"FILE 1", "BLOCK 1", "MARK", "REW", "END", "INQ"},
     0,
     "Loaded, at tape file 2, block 0 (end of data), variable block size.\n2 tape files, 492 bytes used,",
     "At tape file 2, block 0."},
    {"Erase",
     {"FILE 1", "ERASE", "INQ"},
     0,
     "\n0 tape files, 0 bytes used, not write-protected.\n",
     "At tape file 0, block 0."},
    {"Rewind", {"END", "REW"}, 0, "Tape rewound: at beginning of tape.", "At tape file 0, block 0."},
    {"Retension", {"FILE 1", "RET"}, 0, "Tape retensioned", "At tape file 0, block 0."},
    {"InquiryDoesNotMove",
     {"FILE 1", "BLOCK 1", "INQ"},
     0,
     "Loaded, at tape file 1, block 1, variable block size.\n3 tape files, 568 bytes used, not write-protected.\n",
     "At tape file 1, block 1."},
    {"WordsInEitherCase", {"file 1", "Block 1", "tell"}, 0, "At tape file 1, block 1", "At tape file 1, block 1."},
    {"UnloadThenMove", {"UNLOAD", "FILE 1"}, 1, "TAPE.EXE: no tape loaded (LOAD loads it)\n", nullptr},
    {"UnloadThenBlock", {"UNLOAD", "BLOCK 1"}, 1, "TAPE.EXE: no tape loaded (LOAD loads it)\n", nullptr},
    {"UnloadThenInquire", {"UNLOAD", "INQ"}, 0, "\nNo tape loaded, variable block size.\n", nullptr},
    {"UnloadThenLoad",
     {"FILE 1", "UNLOAD", "LOAD"},
     0,
     "Tape loaded: at beginning of tape.",
     "At tape file 0, block 0."},
    {"BlockSize", {"BLOCKSIZE 1024", "INQ"}, 0, "block size 1024 bytes", "At tape file 0, block 0."},
    {"VariableBlockSize",
     {"BLOCKSIZE 512", "BLOCKSIZE 0", "INQ"},
     0,
     "variable block size",
     "At tape file 0, block 0."},
    // Usage errors leave the tape where it was.
    {"CountMissing", {"FILE 1", "FILE"}, 2, "FILE needs an operand", "At tape file 1, block 0."},
    {"CountNotANumber",
     {"BLOCK -x"},
     2,
     "TAPE.EXE: BLOCK needs a whole number, not \"-x\"\n",
     "At tape file 0, block 0."},
    {"CountOutOfRange", {"FILE 99999999999999999999"}, 2, "FILE count out of range", "At tape file 0, block 0."},
    {"CountWithTrailingText", {"FILE 3x"}, 2, "not \"3x\"", "At tape file 0, block 0."},
    {"BlockSizeNotOffered", {"BLOCKSIZE 2048"}, 2, "BLOCKSIZE takes 512, 1024 or 0", "At tape file 0, block 0."},
    {"OperandNotTaken", {"TELL 3"}, 2, "TELL takes no operand", "At tape file 0, block 0."},
    {"NoWord", {""}, 2, "no command word", "At tape file 0, block 0."},
    {"UnknownWord",
     {"SPIN"},
     2,
     "TAPE.EXE: unknown word \"SPIN\" (TAPE.EXE --help lists the words)\n",
     "At tape file 0, block 0."},
};

// A temporary directory with the image TAPE names.
struct TapeFixture {
    // Must be declared before image, whose initializer uses it: members are initialized in the
    // order of their declaration.
    TempDir dir;
    std::string image = dir / "tape.tap";
    // Reads image at the time of the call, so a test may point it elsewhere first. env is taken by
    // value and can be filled up here without touching the caller's map.
    ProgramRun run(const std::string& args, std::map<std::string, std::string> env = {}, const Limits& limits = {}) {
        // emplace leaves a key that is already there alone, so a TAPE or XDG_STATE_HOME given by
        // the caller wins over these defaults.
        env.emplace("TAPE", image);
        env.emplace("XDG_STATE_HOME", dir / "state");
        return runProgram(TAPE_EXE, args, env, dir.path, limits);
    }
};

// gtest makes a new fixture object for each test, so tests share neither image nor drive state and
// can run in any order.
class TapeExe : public ::testing::Test, public TapeFixture {};
class TapeWords : public ::testing::TestWithParam<Sequence>, public TapeFixture {};

TEST_P(TapeWords, LeavePositionAndSay) {
    const Sequence& s = GetParam();
    // With the image in place beforehand, the note about a newly created blank image cannot turn
    // up in stderr, which is expected to be empty below.
    writeFile(image, smallImage());
    ProgramRun last;
    for (size_t i = 0; i < s.steps.size(); ++i) {
        last = run(s.steps[i]);
        // A step that only prepares the position has to succeed, or the last step would be judged
        // from the wrong place. A sequence of one step has no such preparation.
        if (i + 1 < s.steps.size()) {
            ASSERT_EQ(last.rc, 0) << s.steps[i] << ": " << last.err;
        }
    }
    EXPECT_EQ(last.rc, s.rc) << last.out << last.err;
    // Searched in both streams joined, so that the table need not say which one carries the text;
    // the check after this one settles that.
    EXPECT_NE((last.out + last.err).find(s.said), std::string::npos)
        << "stdout: " << last.out << "stderr: " << last.err;
    // A run that succeeds is silent on stderr and one that fails is silent on stdout, so a script
    // can use either stream without sorting it.
    if (s.rc == 0) {
        EXPECT_EQ(last.err, "");
    } else {
        EXPECT_EQ(last.out, "");
    }
    // Asked in a further run, so it shows what was kept on disk and not just what the last step
    // printed.
    ProgramRun tell = run("TELL");
    // After UNLOAD there is no position to tell: TELL itself fails with 1, even where the step
    // before it, such as INQ, succeeded.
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

// Compares the image byte for byte. The inquiry in the table counts what the program thinks is on
// the tape; this shows that the file itself ends at the new mark.
TEST_F(TapeExe, MarkInTheMiddleLeavesNothingOfTheOldRecordingBehind) {
    writeFile(image, smallImage());
    ASSERT_EQ(run("FILE 1").rc, 0);
    ASSERT_EQ(run("BLOCK 1").rc, 0);
    ASSERT_EQ(run("MARK").rc, 0);
    // A record takes its data, padded to an even length, and a length word of 4 bytes on either
    // side; a mark takes 4 bytes. So file 0 is 108 + 110 + 208 + 4 = 430 bytes, and with the 50
    // byte record and the new mark the image ends at 430 + 58 + 4 = 492. The last 76 of the 568
    // bytes must be gone.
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
    // Calls runProgram itself, because run() would add TAPE and so name an image; the default path
    // is taken when TAPE is not set.
    ProgramRun r = runProgram(TAPE_EXE, "INQ", {{"XDG_DATA_HOME", dir / "data"}}, dir.path);
    EXPECT_EQ(r.rc, 0) << r.err;
    // rfind with position 0 can match at the start alone, so this asks for a prefix: what follows
    // in the inquiry is left open.
    EXPECT_EQ(r.out.rfind("Virtual tape " + dir / "data/kovranex/tape.tap\nLoaded, at tape file 0, block 0", 0), 0u)
        << r.out;
    // Creating the image is no error, yet it is told on stderr, so stdout holds nothing but the
    // inquiry.
    EXPECT_NE(r.err.find("created a blank tape image"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((dir / "data/kovranex/tape.tap").c_str(), &st), 0);
    // Blank means no bytes at all, not even a tape mark. The directories above the image had to be
    // made too, as the test made none of them.
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(TapeExe, HelpAndVersion) {
    ProgramRun help = run("--help");
    EXPECT_EQ(help.rc, 0);
    // The two spaces before the word belong to the search: without them LOAD would be found inside
    // UNLOAD.
    for (const char* word :
         {"LOAD", "UNLOAD", "INQ", "BLOCKSIZE", "RET", "REW", "ERASE", "FILE", "BLOCK", "END", "TELL", "MARK"})
        EXPECT_NE(help.out.find(std::string("  ") + word), std::string::npos) << word;
    ProgramRun version = run("--version");
    EXPECT_EQ(version.rc, 0);
    EXPECT_EQ(version.out.rfind("TAPE.EXE", 0), 0u);
}

// The image stays at 568 bytes while the capacity changes. Of 600 bytes 32 are left, which counts
// as nearly full; at 568 nothing is left and it is full. 10000 / 1024 is 9.77, shown as 9.8 KiB.
TEST_F(TapeExe, CapacityAndItsEarlyWarningShowInTheInquiry) {
    writeFile(image, smallImage());
    struct {
        const char* capacity;
        const char* says;
    } cases[] = {
        {"10000", "\n3 tape files, 568 bytes of 9.8 KiB used, not write-protected.\n"},
        {"600", "\n3 tape files, 568 bytes of 600 bytes used (nearly full), not write-protected.\n"},
        {"568", "\n3 tape files, 568 bytes of 568 bytes used (full), not write-protected.\n"},
    };
    for (const auto& c : cases) {
        ProgramRun r = run("INQ", {{"KOVRANEX_TAPE_CAPACITY", c.capacity}});
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.capacity << ": " << r.out;
    }
    // A capacity that is no number is refused by name, not taken as unlimited, even for an inquiry
    // that writes nothing.
    ProgramRun r = run("INQ", {{"KOVRANEX_TAPE_CAPACITY", "lots"}});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("KOVRANEX_TAPE_CAPACITY"), std::string::npos);
}

// Persistence between runs: the drive state and the index beside the image.
TEST_F(TapeExe, PositionOfOneRunIsThePositionOfTheNext) {
    writeFile(image, smallImage());
    ASSERT_EQ(run("FILE 1").rc, 0);
    ASSERT_EQ(run("BLOCK 1").rc, 0);
    EXPECT_EQ(run("TELL").out, "At tape file 1, block 1.\n");
    // Written through temporary files renamed into place: nothing else
    // stays but the holder lock, empty once released.
    std::set<std::string> names;
    // The test does not know the middle of the lock's name, so the lock is recognized by its
    // beginning and ending and kept out of the exact comparison below.
    std::string lock;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        std::string name = entry.path().filename();
        if (name.rfind(".kovranex-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".lock") {
            EXPECT_TRUE(lock.empty()) << "a second lock " << name;
            lock = name;
            continue;
        }
        names.insert(name);
    }
    // Compared as a whole set, so a temporary file left behind fails the test. It also shows where
    // the state of an image with one name lives: beside the image, as no "state" directory from
    // XDG_STATE_HOME has appeared.
    EXPECT_EQ(names, (std::set<std::string>{"tape.tap", "tape.tap.index", "tape.tap.state"}));
    EXPECT_EQ(readFile(dir / lock), "") << lock;
}

// One way to spoil what is kept between two runs. tamper works on the files by path while no
// program is running, and notice is the part of stderr that must explain what was found.
struct Tampering {
    const char* name;
    void (*tamper)(const std::string& image);
    const char* notice;
    // A state of this very image whose position is none of the image's
    // leaves the position not known; any other is not the image's, and
    // the tape is taken as just loaded.
    bool atBeginning = true;
};

void PrintTo(const Tampering& c, std::ostream* os) { *os << c.name; }

// Writes a well-formed state that belongs to the image as it is now, so the position is all that
// can be wrong with it. Call it after the last change to the image: a later change would make the
// state count as another image's. The callers give the same number as offset and as the position's
// third value.
void saveStateAt(const std::string& image, uint64_t offset, kit::media::TapePosition position) {
    struct stat st;
    stat(image.c_str(), &st);
    // Fields not set here keep the defaults of DriveState.
    kit::media::DriveState state;
    state.offset = offset;
    state.position = position;
    std::ofstream(image + ".state") << kit::media::formatState(state, kit::media::identityOf(st));
}

// The first record lies at bytes 0 to 108 and the second at 108 to 218; the image ends at 568. So
// 120 is inside the second record, and 108 is a true boundary, but that of file 0, block 1 and not
// of file 1. ImageGrew adds four zero bytes, which read as one more tape mark: still a well-formed
// image, but not the one the state was kept for.
const std::vector<Tampering> kTamperings = {
    {"ImageGrew",
     [](const std::string& image) { std::ofstream(image, std::ios::app | std::ios::binary).write("\0\0\0\0", 4); },
     "the tape image changed"},
    {"ImageReplaced",
     [](const std::string& image) {
         // The new file has the very same bytes, so comparing contents would find no change. It is
         // written under another name and renamed over the image, which makes it a different file
         // on disk.
         std::string copy = image + ".new";
         writeFile(copy, smallImage());
         std::rename(copy.c_str(), image.c_str());
     },
     "the tape image changed"},
    {"StateGarbled",
     [](const std::string& image) { std::ofstream(image + ".state") << "kovranex-tape-state 1\nloaded x\n"; },
     "is unreadable"},
    {"StateNotAStateFile", [](const std::string& image) { std::ofstream(image + ".state") << "hello\n"; },
     "is unreadable"},
    // Planted names: neither is followed (a fifo would hang the program).
    {"StateAFifo",
     [](const std::string& image) {
         // The regular file has to go first, as mkfifo fails on a name that exists. An ASSERT in
         // here leaves just this function; the test goes on after it.
         ASSERT_EQ(unlink((image + ".state").c_str()), 0);
         ASSERT_EQ(mkfifo((image + ".state").c_str(), 0644), 0);
     },
     "is unreadable"},
    {"StateASymlink",
     [](const std::string& image) {
         // The link leads to the genuine state, so following it would give a good state and no
         // notice. The refusal must therefore come from the link itself.
         std::string elsewhere = image + ".elsewhere";
         ASSERT_EQ(std::rename((image + ".state").c_str(), elsewhere.c_str()), 0);
         ASSERT_EQ(symlink(elsewhere.c_str(), (image + ".state").c_str()), 0);
     },
     "is unreadable"},
    {"PositionBeyondTheImage",
     [](const std::string& image) {
         // 668 is 100 bytes past the end of the image. This falls back to the beginning of tape,
         // unlike the two positions below, which lie inside the image.
         saveStateAt(image, 668, {2, 5, 668});
     },
     "beyond the end of the tape image"},
    // Inside the second record: no place a tape can stand.
    {"PositionInsideARecord",
     [](const std::string& image) {
         saveStateAt(image, 120, {0, 1, 120});
     },
     "not a record boundary", false},
    {"PositionInAnotherTapeFile",
     [](const std::string& image) {
         saveStateAt(image, 108, {1, 1, 108});
     },
     "not a record boundary", false},
};

class UntrustedState : public ::testing::TestWithParam<Tampering>, public TapeFixture {};

TEST_P(UntrustedState, FallsBackToLoadedAtBeginningOrNotKnownAndSaysSo) {
    writeFile(image, smallImage());
    ASSERT_EQ(run("FILE 1").rc, 0);
    ASSERT_EQ(run("BLOCK 1").rc, 0);
    // Unloading makes the kept state tell: if the program still went by it, TELL would fail with
    // "no tape loaded". A position in the answer shows that the state was set aside.
    ASSERT_EQ(run("UNLOAD").rc, 0);
    GetParam().tamper(image);
    ProgramRun r = run("TELL");
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.err.find(GetParam().notice), std::string::npos) << r.err;
    // Not knowing the position is no failure for TELL, which exits with 0 in both branches and
    // puts the reason on stderr.
    if (GetParam().atBeginning) {
        EXPECT_EQ(r.out, "At tape file 0, block 0.\n");
        EXPECT_NE(r.err.find("assuming the tape is loaded at the beginning of tape"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.out, "At tape file unknown, block unknown.\n");
        EXPECT_NE(r.err.find("the position is not known: rewind first"), std::string::npos) << r.err;
        // With the position unknown a mark could land in the middle of a record, so the write is
        // refused and the image keeps its length.
        ProgramRun mark = run("MARK");
        EXPECT_EQ(mark.rc, 1);
        EXPECT_NE(mark.err.find("the position is not known"), std::string::npos) << mark.err;
        EXPECT_EQ(readFile(image).size(), smallImage().size());
        // Rewinding needs no earlier position, so it is the way out of the unknown one. It also
        // brings this branch to file 0, block 0, where the other one already is.
        ASSERT_EQ(run("REW").rc, 0);
    }
    // The fresh state is trusted again by the next run.
    EXPECT_EQ(run("FILE 1").rc, 0);
    ProgramRun again = run("TELL");
    EXPECT_EQ(again.out, "At tape file 1, block 0.\n");
    // The notice belongs to the run that found the spoiled state; once a new state is kept, later
    // runs are silent.
    EXPECT_EQ(again.err, "");
}

INSTANTIATE_TEST_SUITE_P(State, UntrustedState, ::testing::ValuesIn(kTamperings),
                         [](const auto& info) { return std::string(info.param.name); });

// Names that lead to one image: its own, a symlink, a hard link.
struct Names {
    const char* name;
    std::string (*make)(const std::string& image, const std::string& dir);
};

void PrintTo(const Names& c, std::ostream* os) { *os << c.name; }

// The tests with these names show that lock and state follow the file and not the path used to
// reach it.
const std::vector<Names> kNames = {
    {"Itself", [](const std::string& image, const std::string&) { return image; }},
    {"ASymlink",
     [](const std::string& image, const std::string& dir) {
         // Lies in a directory of its own, so a state or lock placed beside the link would not
         // meet the one placed beside the image.
         std::string link = dir + "/other/link.tap";
         mkdir((dir + "/other").c_str(), 0755);
         EXPECT_EQ(symlink(image.c_str(), link.c_str()), 0);
         return link;
     }},
    {"AHardLink",
     [](const std::string& image, const std::string& dir) {
         std::string link = dir + "/hard.tap";
         // The leading :: is needed because the local string named link hides the function.
         EXPECT_EQ(::link(image.c_str(), link.c_str()), 0);
         return link;
     }},
};

class OtherName : public ::testing::TestWithParam<Names>, public TapeFixture {
protected:
    // Holds the drive lock as a kit program does: on the image, opened by
    // its own name.
    int holdLock() {
        // flock locks the open file itself, whatever name led to it, and read access is enough for
        // it. O_CLOEXEC keeps the descriptor out of the programs started meanwhile: one that
        // inherited it would hold the lock open after the test has closed its own.
        int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX), 0);
        return fd;
    }
    ProgramRun runAs(const std::string& tape, const std::string& args, std::map<std::string, std::string> env = {}) {
        // Assigned, not emplaced, so the name wins over a TAPE in env; run() then finds the key
        // set and leaves it.
        env["TAPE"] = tape;
        return run(args, env);
    }
};

// The first FILE 1 puts the tape at file 1 before the lock is taken. Had the refused one moved it
// too, the last TELL would say file 2.
TEST_P(OtherName, SecondProgramSaysDriveBusyWhileTheLockIsHeld) {
    writeFile(image, smallImage());
    std::string name = GetParam().make(image, dir.path);
    ASSERT_EQ(runAs(name, "FILE 1").rc, 0);
    int fd = holdLock();
    // A short wait makes the program give up soon, as the lock is not released before it ends.
    ProgramRun busy = runAs(name, "FILE 1", {{"KOVRANEX_TAPE_WAIT_MS", "200"}});
    EXPECT_EQ(busy.rc, 1);
    EXPECT_NE(busy.err.find("drive busy"), std::string::npos) << busy.err;
    EXPECT_EQ(busy.out, "");
    close(fd);
    // It did not move the tape: the next program finds it where it was.
    EXPECT_EQ(runAs(name, "TELL").out, "At tape file 1, block 0.\n");
}

TEST_P(OtherName, SecondProgramWaitsForTheLockAndThenProceeds) {
    writeFile(image, smallImage());
    std::string name = GetParam().make(image, dir.path);
    int fd = holdLock();
    // run() returns after the program has ended, which cannot happen while this test holds the
    // lock. So the program is started without waiting, and the environment run() would add is
    // written out.
    Started waiting =
        startProgram(TAPE_EXE, "FILE 1",
                     {{"TAPE", name}, {"XDG_STATE_HOME", dir / "state"}, {"KOVRANEX_TAPE_WAIT_MS", "20000"}}, dir.path);
    ASSERT_TRUE(waiting.process.started());
    // Once it has the image open it is waiting for the lock.
    EXPECT_TRUE(waitUntilOpen(waiting.pid(), image, 10000));
    close(fd);
    ProgramRun r = finish(waiting);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "Moved forward 1 tape file: now at tape file 1, block 0.\n");
}

INSTANTIATE_TEST_SUITE_P(Names, OtherName, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

// Twenty programs at once, through three names: one after the other, each
// where the last one left the tape.
TEST_F(TapeExe, ProgramsAtOnceThroughSeveralNamesShareOneDrive) {
    // Starts from an empty image, so the final length counts the marks: 20 marks of 4 zero bytes
    // make 80.
    writeFile(image, {});
    std::vector<std::string> names;
    // The names are made once and before the first start, so the programs do not race with the
    // creation of the links and the image has its second hard name from the beginning.
    for (const Names& n : kNames) names.push_back(n.make(image, dir.path));
    std::vector<Started> started;
    // i % 3 deals the names in turn: the first two go to 7 programs each and the third to 6.
    for (int i = 0; i < 20; ++i)
        started.push_back(startProgram(
            TAPE_EXE, "MARK",
            {{"TAPE", names[i % names.size()]}, {"XDG_STATE_HOME", dir / "state"}, {"KOVRANEX_TAPE_WAIT_MS", "60000"}},
            dir.path));
    for (Started& s : started) {
        ProgramRun r = finish(s);
        EXPECT_EQ(r.rc, 0) << r.err;
    }
    // Two programs that began from the same position would write their marks over one another and
    // leave fewer than 80 bytes.
    EXPECT_EQ(readFile(image), std::string(80, '\0'));
    // Asking through each name shows that they share one state: with a state per name, none would
    // have counted to 20.
    for (const std::string& name : names) {
        ProgramRun tell = run("TELL", {{"TAPE", name}});
        EXPECT_EQ(tell.out, "At tape file 20, block 0.\n") << name << ": " << tell.err;
    }
}

// A hard link moves the state from beside the image to the place all its
// names share, and removing it moves it back: the newer state is the one.
TEST_F(TapeExe, ANewHardLinkIsNeverGivenAnOlderPosition) {
    writeFile(image, smallImage());
    // Kept beside the image, which has one name so far. This is the older position that must not
    // come back later.
    ASSERT_EQ(run("FILE 1").rc, 0);
    std::string hard = dir / "hard.tap";
    ASSERT_EQ(link(image.c_str(), hard.c_str()), 0);
    // Made through another name, the state of the first is not found.
    ProgramRun first = run("TELL", {{"TAPE", hard}});
    EXPECT_EQ(first.out, "At tape file 0, block 0.\n");
    EXPECT_NE(first.err.find("it has other names"), std::string::npos) << first.err;
    // Moves from file 0 to file 2 and keeps that in the shared place. The old state saying file 1
    // is now out of date, and the TELL through the first name must not use it.
    ASSERT_EQ(run("FILE 2", {{"TAPE", hard}}).rc, 0);
    EXPECT_EQ(run("TELL").out, "At tape file 2, block 0.\n");
    // The image has one name again, so the place beside it counts once more. File 1 in the answer
    // would mean that the old state there had won over the newer one.
    ASSERT_EQ(unlink(hard.c_str()), 0);
    ProgramRun after = run("TELL");
    EXPECT_EQ(after.out, "At tape file 2, block 0.\n");
    EXPECT_EQ(after.err, "");
}

// Whether user may execute the file at path, every directory on the way
// included.
bool executableBy(uid_t user, const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once setuid has dropped root, setgid would no longer be allowed.
        // _exit ends the child without running the exit handlers and buffers it copied from the
        // test program.
        if (setgid(static_cast<gid_t>(user)) != 0 || setuid(user) != 0) _exit(2);
        // access judges by the real user and group, which setgid and setuid have changed here, and
        // it fails if a directory on the way cannot be searched.
        _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of program in dir for a run as nobody (the build tree may lie
// where nobody cannot go); empty when nobody cannot run even the copy.
std::string copyForNobody(const std::string& program, const TempDir& dir) {
    std::string copy = dir / std::filesystem::path(program).filename().string();
    std::string bytes = readFile(program);
    writeFile(copy, Bytes(bytes.begin(), bytes.end()));
    // writeFile is not asked for an executable file, so the mode is set here; 0755 lets users
    // other than the owner run it.
    if (chmod(copy.c_str(), 0755) != 0 || !executableBy(65534, copy)) return {};
    return copy;
}

TEST_F(TapeExe, AnImageInADirectoryThatCannotBeWrittenIsUsedReadOnly) {
    std::string shelf = dir / "shelf";
    ASSERT_EQ(mkdir(shelf.c_str(), 0755), 0);
    image = shelf + "/tape.tap";
    writeFile(image, smallImage());
    Limits limits;
    std::string program = TAPE_EXE;
    if (geteuid() == 0) {
        // Permissions do not stop root: run as nobody, with a place of its
        // own for the state, and a copy of the program there.
        limits.asUser = 65534;
        // Opened to all so that nobody can create the state directory in it; the directory belongs
        // to root.
        ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
        program = copyForNobody(TAPE_EXE, dir);
        if (program.empty()) GTEST_SKIP() << "user nobody cannot reach " << dir.path;
    }
    ASSERT_EQ(chmod(image.c_str(), 0444), 0);
    // Comes after the image is written, as nothing can be created in shelf from here on. The
    // programs can thus put neither state, index nor temporary files beside the image.
    ASSERT_EQ(chmod(shelf.c_str(), 0555), 0);
    std::map<std::string, std::string> env = {{"TAPE", image}, {"XDG_STATE_HOME", dir / "state"}};
    // Hides the fixture's run(), which would use TAPE_EXE itself and not the copy that nobody can
    // execute.
    auto run = [&](const std::string& args) { return runProgram(program, args, env, dir.path, limits); };
    ProgramRun inq = run("INQ");
    EXPECT_EQ(inq.rc, 0) << inq.err;
    EXPECT_NE(inq.out.find("\n3 tape files, 568 bytes used, write-protected.\n"), std::string::npos) << inq.out;
    EXPECT_EQ(run("FILE 1").rc, 0);
    // The position survives into the next run although nothing could be kept beside the image: it
    // went to the place under XDG_STATE_HOME.
    EXPECT_EQ(run("TELL").out, "At tape file 1, block 0.\n");
    ProgramRun mark = run("MARK");
    EXPECT_EQ(mark.rc, 1);
    EXPECT_NE(mark.err.find("write-protected"), std::string::npos) << mark.err;
    Bytes small = smallImage();
    EXPECT_EQ(readFile(image), std::string(small.begin(), small.end()));
    // Gives back write permission on the directory, without which the files in it could not be
    // removed by their owner.
    chmod(shelf.c_str(), 0755);
}

// An image nobody here can write, whose state has nowhere to go: a read
// or a move is done and says once that the state is not kept; a write is
// still refused.
TEST_F(TapeExe, AReadOnlyImageNeedsNoKeptStateToBeRead) {
    std::string shelf = dir / "shelf";
    ASSERT_EQ(mkdir(shelf.c_str(), 0755), 0);
    image = shelf + "/tape.tap";
    // An empty regular file where a directory is expected. Creating kovranex/tapes below it fails
    // with "Not a directory" whoever runs the program, so this works for root too.
    std::string notDirectory = dir / "state-is-a-file";
    writeFile(notDirectory, {});
    writeFile(dir / "a.txt", Bytes(3000, 'a'));
    const std::map<std::string, std::string> env = {
        {"XDG_STATE_HOME", notDirectory}, {"HOME", dir.path}, {"XDG_CONFIG_HOME", dir / "config"}};
    // The archive is made first with a usable state directory, while shelf can still be written.
    // What is tested below is reading, not the writing of the archive.
    std::map<std::string, std::string> writing = env;
    writing["XDG_STATE_HOME"] = dir / "state";
    writing["TAPE"] = image;
    ASSERT_EQ(runProgram(TAR_EXE, "-c " + dir / "a.txt", writing, dir.path).rc, 0);
    Limits limits;
    std::string tapeExe = TAPE_EXE, tarExe = TAR_EXE;
    if (geteuid() == 0) {
        limits.asUser = 65534;
        // The copies of the two programs lie in this directory, and nobody has to be able to reach
        // them.
        ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
        tapeExe = copyForNobody(TAPE_EXE, dir);
        tarExe = copyForNobody(TAR_EXE, dir);
        if (tapeExe.empty() || tarExe.empty()) GTEST_SKIP() << "user nobody cannot reach " << dir.path;
    }
    ASSERT_EQ(chmod(image.c_str(), 0444), 0);
    ASSERT_EQ(chmod(shelf.c_str(), 0555), 0);
    std::map<std::string, std::string> reading = env;
    reading["TAPE"] = image;
    const std::string said =
        "note: the drive state cannot be kept (cannot create " + notDirectory + "/kovranex/tapes: Not a directory)";
    // If the text is not there at all, at is npos and at + 1 wraps round to 0; the second search
    // then finds nothing either, and one failure is reported, not two.
    auto saidOnce = [&](const ProgramRun& r) {
        size_t at = r.err.find(said);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << "said once: " << r.err;
    };
    // A rewind, a move and an inquiry: being unable to keep the state is a note for all three, and
    // the exit code stays 0.
    for (const char* word : {"REW", "FILE 1", "INQ"}) {
        SCOPED_TRACE(word);
        ProgramRun r = runProgram(tapeExe, word, reading, dir.path, limits);
        EXPECT_EQ(r.rc, 0) << r.err;
        saidOnce(r);
    }
    ProgramRun listed = runProgram(tarExe, "-t", reading, dir.path, limits);
    EXPECT_EQ(listed.rc, 0) << listed.err;
    EXPECT_NE(listed.out.find("a.txt"), std::string::npos) << listed.out;
    saidOnce(listed);
    // A write is refused for the protected image itself, and this reason must be named rather than
    // the state that cannot be kept.
    ProgramRun mark = runProgram(tapeExe, "MARK", reading, dir.path, limits);
    EXPECT_EQ(mark.rc, 1);
    EXPECT_NE(mark.err.find("write-protected"), std::string::npos) << mark.err;
    chmod(shelf.c_str(), 0755);
}

TEST_F(TapeExe, AWriteThatDoesNotFitLeavesTheImageAsItWas) {
    Bytes before = smallImage();
    writeFile(image, before);
    ASSERT_EQ(run("END").rc, 0);
    // The file size limit lets two bytes of the four-byte mark through.
    ProgramRun r = run("MARK", {}, Limits{-1, before.size() + 2});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("cannot write the tape image: File too large"), std::string::npos) << r.err;
    // The two bytes that got through have to be cut off again, or the image would end in half a
    // mark.
    EXPECT_EQ(readFile(image), std::string(before.begin(), before.end()));
    ProgramRun after = run("INQ");
    EXPECT_EQ(after.rc, 0) << after.err;
    // The kept position must not count the failed mark: it is still file 2, block 1, and still the
    // end of data.
    EXPECT_NE(after.out.find("Loaded, at tape file 2, block 1 (end of data)"), std::string::npos) << after.out;
}

// Device nodes of a SCSI tape (major 9) with no drive behind them: the
// rewinding one is refused before it is opened, by its minor number.
TEST_F(TapeExe, TheRewindingDeviceOfADriveIsRefused) {
    // For the st driver minor number 0 is the first drive with rewind on close, and 128 the same
    // drive without it. Making nodes needs privileges, hence the skip.
    std::string rewinding = dir / "st0", other = dir / "nst0";
    if (mknod(rewinding.c_str(), S_IFCHR | 0600, makedev(9, 0)) != 0 ||
        mknod(other.c_str(), S_IFCHR | 0600, makedev(9, 128)) != 0)
        GTEST_SKIP() << "no device nodes can be made here";
    ProgramRun r = run("TELL", {{"TAPE", rewinding}});
    EXPECT_EQ(r.rc, 1);
    // The whole text is compared, as it has to name the device to use instead, found beside the
    // refused one.
    EXPECT_EQ(r.err,
              "TAPE.EXE: " + rewinding +
                  " rewinds the tape at every close, undoing FILE, BLOCK and END: use the non-rewinding device " +
                  other + "\n");
    // The other device passes the check and gets as far as being opened, which fails because no
    // drive answers.
    r = run("TELL", {{"TAPE", other}});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "TAPE.EXE: cannot open " + other + ": No such device or address\n");
}

TEST_F(TapeExe, DamagedImageIsReportedWithItsOffset) {
    Bytes b;
    // A good record first: 4 + 10 + 4 = 18 bytes, so the damaged one begins at byte 18 and the
    // tape can stand before it, at file 0, block 1.
    record(b, 10);
    word(b, 20);  // a record of 20 bytes whose trailer says 21
    for (int i = 0; i < 20; ++i) b.push_back(0);
    word(b, 21);
    writeFile(image, b);
    // Three ways over the same spot: to the end, by file and by block. All have to stop before the
    // damaged record and keep that place.
    for (const char* words : {"END", "FILE 1", "BLOCK 3"}) {
        ProgramRun r = run(words);
        EXPECT_EQ(r.rc, 1) << words;
        EXPECT_NE(r.err.find("tape image damaged at byte 18"), std::string::npos) << words << ": " << r.err;
        EXPECT_NE(r.err.find("\nTAPE.EXE: stopped at tape file 0, block 1\n"), std::string::npos)
            << words << ": " << r.err;
        // The failed move left the tape at block 1. Rewinding lets the next word start from the
        // beginning and pass the good record as well.
        EXPECT_EQ(run("REW").rc, 0);
    }
    // The inquiry counts the files and bytes of the whole image, so it meets the damage without
    // moving the tape.
    ProgramRun inq = run("INQ");
    EXPECT_EQ(inq.rc, 1);
    EXPECT_NE(inq.err.find("damaged at byte 18"), std::string::npos);
}

// A create stopped in the middle of a record: the image ends inside it.
TEST_F(TapeExe, RecordCutByTheEndOfTheImageIsTheEndOfData) {
    Bytes b;
    record(b, 10);
    mark(b);
    // The length word promises 10240 bytes, and neither these nor the trailing length word are
    // there. Unlike a trailer that disagrees, this counts as the end of data and not as damage.
    word(b, 10240);  // the record at byte 22, of which 30 bytes were written
    b.insert(b.end(), 30, 0);
    writeFile(image, b);
    const std::string notice =
        "TAPE.EXE: note: a record cut short by the end of the tape image (a write that was "
        "stopped) was found at byte 22: the data ends before it, and the next write overwrites it\n";
    ProgramRun end = run("END");
    EXPECT_EQ(end.rc, 0) << end.err;
    EXPECT_EQ(end.out, "At end of data: tape file 1, block 0.\n");
    EXPECT_EQ(end.err, notice);
    // The notice comes again, as END and INQ leave the image alone; the cut record is still in it.
    ProgramRun inq = run("INQ");
    EXPECT_EQ(inq.rc, 0) << inq.err;
    EXPECT_EQ(inq.err, notice);
    // END left the tape at byte 22, so the mark is written over the beginning of the cut record
    // and the rest of it goes. What remains is the 10 byte record and two marks, and the notice
    // has no more cause.
    ProgramRun mark = run("MARK");
    EXPECT_EQ(mark.rc, 0) << mark.err;
    const std::string now = readFile(image);
    EXPECT_EQ(imageShape(Bytes(now.begin(), now.end())), "R10 M M");
    EXPECT_EQ(run("INQ").err, "");
}

// A drive state kept when the tape stood at its end, and then the tape
// mark that ends tape file 0 turned to garbage: the position lies beyond
// what the image can be read to.
TEST_F(TapeExe, PositionBeyondDamageIsNotKnownAndNothingIsWrittenThere) {
    Bytes b;
    record(b, 10);
    mark(b);
    record(b, 20);
    writeFile(image, b);
    ASSERT_EQ(run("END").rc, 0);
    // The record takes bytes 0 to 18 and the mark 18 to 22, so 21 is the last of the mark's four
    // zero bytes. Those four now read as a length that the image cannot hold.
    b[21] = 0x7F;
    writeFile(image, b);
    // Done after the damage, so that the state fits the image as it now is. It claims byte 18 + 4
    // + 28 = 50, the end of the image, at file 1, block 1.
    saveStateAt(image, b.size(), {1, 1, static_cast<int64_t>(b.size())});
    // An index kept from before the damage would still show the mark; without it the program has
    // to read the image itself.
    unlink((image + ".index").c_str());
    ProgramRun tell = run("TELL");
    EXPECT_EQ(tell.rc, 0);
    EXPECT_EQ(tell.out, "At tape file unknown, block unknown.\n");
    EXPECT_NE(tell.err.find("the position is not known: rewind first"), std::string::npos) << tell.err;
    // A write and moves in both directions are refused alike, since each of them starts from the
    // position.
    for (const char* words : {"MARK", "BLOCK -1", "FILE 1"}) {
        ProgramRun r = run(words);
        EXPECT_EQ(r.rc, 1) << words;
        EXPECT_NE(r.err.find("the position is not known"), std::string::npos) << words << ": " << r.err;
    }
    EXPECT_EQ(readFile(image).size(), b.size());
    // The end of data is a place: the damage stops the tape before it.
    ProgramRun end = run("END");
    EXPECT_EQ(end.rc, 1);
    EXPECT_NE(end.err.find("tape image damaged at byte 18"), std::string::npos) << end.err;
    EXPECT_EQ(run("TELL").out, "At tape file 0, block 1.\n");
}

}  // namespace
