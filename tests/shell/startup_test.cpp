// Start-up: the first-start question, loading, the three programs, the pause.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/drive_model.h"
#include "shell/emit.h"
#include "shell/startup.h"
#include "tests/shell/scenario.h"

// Runs the whole program on a test terminal with its keys typed in advance, then checks the exit
// status, the programs started, the screens and the configuration file left on disk. The key
// string drives each test: screenAtKey(n) is the screen as it stood when key n, counted from 0,
// was read, so an index comes from counting the keys before it. The usual tail " 0n" ends the
// pause after the start-up programs and leaves the program. Where the tool path has to be asked
// for, its answer comes before that tail, and a message with its own pause takes one more blank.
TEST_F(Scenario, StartUpRunsTheThreeProgramsInOrderThenPauses) {
    writeConfig();
    EXPECT_EQ(run(" 0n"), 0);
    ASSERT_GE(term.starts.size(), 3u);
    EXPECT_EQ(term.starts[0].argv, (std::vector<std::string>{"TAR.EXE", "+version"}));
    EXPECT_EQ(term.starts[1].argv, (std::vector<std::string>{"TAPE.EXE", "LOAD"}));
    EXPECT_EQ(term.starts[2].argv, (std::vector<std::string>{"TAPE.EXE", "INQ"}));
    EXPECT_EQ(term.starts[0].file, kit + "/TAR.EXE");
    EXPECT_EQ(term.starts[2].file, kit + "/TAPE.EXE");
    EXPECT_EQ(term.starts.size(), 3u);
    // The pause after the programs, on a screen they had to themselves.
    EXPECT_EQ(screenAtKey(0).text(24, 0, 23), "Press a key to continue");
    // The prompt fills columns 0 to 22 and the cursor rests two columns after its end: 23 + 2 =
    // 25.
    EXPECT_EQ(screenAtKey(0).cursorCol, 25);
    EXPECT_EQ(term.log[0], "clear");
    EXPECT_EQ(term.log[1], "run TAR.EXE +version");
}

// The first start: no configuration file, the tool path question, the save.
struct FirstStartCase {
    const char* name;
    const char* typed;
    // The tool path as the saved file must hold it, with its closing backslash.
    const char* stored;
};

// GoogleTest finds this by its name and prints the case name on a failure; without it the struct
// would show as raw bytes.
void PrintTo(const FirstStartCase& c, std::ostream* os) { *os << c.name; }

class FirstStart : public Scenario, public ::testing::WithParamInterface<FirstStartCase> {};

TEST_P(FirstStart, AsksForTheToolPathAndSavesTheDefaults) {
    // No writeConfig() comes first, so the question is already on the screen at key 0. The "\r"
    // ends the answer, and an empty answer is therefore Enter alone.
    EXPECT_EQ(run(std::string(GetParam().typed) + "\r 0n"), 0);
    const platform::Screen& question = screenAtKey(0);
    EXPECT_EQ(question.text(3, 0, 51), "Enter path to QELM containing TAR.EXE and TAPE.EXE:");
    EXPECT_EQ(question.text(0, 3, 8), "KOVRANEX");
    EXPECT_EQ(question.cursorRow, 5);
    EXPECT_EQ(question.cursorCol, 0);

    std::string bytes = readFile(home + "/KOVRANEX.CFG");
    ASSERT_EQ(bytes.size(), 276u);
    // The explicit length keeps the zero byte in the comparison; built from the literal alone, the
    // string would end after "-E".
    EXPECT_EQ(bytes.substr(0, 3), std::string("-E\0", 3));
    EXPECT_EQ(bytes.substr(16, 3), std::string("-D\0", 3));
    // Four bytes holding the integer 2, low byte first. This pins the byte layout of the file, not
    // just the values read back through it.
    EXPECT_EQ(bytes.substr(96, 4), std::string("\2\0\0\0", 4));
    // The tool path starts at byte 143 and is compared as C text, up to its terminator.
    EXPECT_STREQ(bytes.c_str() + 143, GetParam().stored);
    EXPECT_EQ(bytes.substr(273, 3), std::string(3, '\0'));
}

// A closing backslash is added only where it is lacking: "K:" becomes "K:\", "K:\" stays as it is,
// and an empty answer becomes "\" alone.
INSTANTIATE_TEST_SUITE_P(Answers, FirstStart,
                         ::testing::Values(FirstStartCase{"ADriveLetter", "K:", "K:\\"},
                                           FirstStartCase{"ADrivesRoot", "K:\\", "K:\\"},
                                           FirstStartCase{"Nothing", "", "\\"}));

TEST_F(Scenario, FirstStartRefusesAToolPathThatLeavesNoRoomForTheProgramNames) {
    // 23 characters with the closing backslash fit; 24 do not.
    std::string tooLong = "C:\\ABCDEFGHIJKLMNOPQRST";  // 23, so 24 with "\"
    EXPECT_EQ(run(tooLong + "\r" + " " + "K:\r" + " 0n"), 0);
    EXPECT_EQ(errorTones(), 1);
    // The 23 characters are keys 0 to 22 and Enter is key 23, so the blank that ends the message's
    // pause is key 24, which is size() + 1.
    EXPECT_EQ(screenAtKey(tooLong.size() + 1).text(23, 0, 13), "Path too long");
    EXPECT_STREQ(savedSettings().toolPath, "K:\\");
}

TEST_F(Scenario, StartWithAnArgumentUsesThatFile) {
    writeConfig("OTHER.CFG", [](Settings& s) { strcpy(s.blockSize, "1024"); });
    EXPECT_EQ(run(" 0n", "OTHER.CFG"), 0);
    EXPECT_STREQ(settings.blockSize, "1024");
    // The default name must not appear as well: the argument replaces it for loading and for
    // saving.
    EXPECT_FALSE(exists(home + "/KOVRANEX.CFG"));
}

TEST_F(Scenario, StartWithAMissingArgumentFileCreatesItAfterTheQuestion) {
    EXPECT_EQ(run("K:\r 0n", "NEW.CFG"), 0);
    EXPECT_EQ(readFile(home + "/NEW.CFG").size(), 276u);
    EXPECT_FALSE(exists(home + "/KOVRANEX.CFG"));
}

TEST_F(Scenario, ATooLongConfigurationFileNameIsRefused) {
    // The key script is empty because the refusal comes before any key is read.
    EXPECT_EQ(run("", std::string(32, 'A')), 2);
    EXPECT_TRUE(term.starts.empty());
}

TEST_F(Scenario, AShortFileLoadsOnlyItsBytesAndItsMissingToolPathIsAskedFor) {
    writeConfig();
    // The cut at 100 bytes falls before the tool path at byte 143 but after the first option, so
    // "-E" survives while the path is empty.
    std::string bytes = readFile(home + "/KOVRANEX.CFG").substr(0, 100);
    std::ofstream(home + "/KOVRANEX.CFG", std::ios::binary) << bytes;
    EXPECT_EQ(run("K:\r 0n"), 0);
    EXPECT_EQ(screenAtKey(0).text(3, 0, 51), "Enter path to QELM containing TAR.EXE and TAPE.EXE:");
    EXPECT_STREQ(settings.toolPath, "K:\\");
    // The program path is built from the answer just given, not from what the short file held.
    EXPECT_STREQ(tarProgram, "K:\\TAR.EXE");
    EXPECT_STREQ(settings.progressOption, "-E");
    EXPECT_STREQ(settings.fileSpec, "");
    EXPECT_EQ(settings.backupProcedure, 2);
    EXPECT_STREQ(savedSettings().toolPath, "K:\\");
}

TEST_F(Scenario, OutsideBytesAreBoundedToTheirFields) {
    writeConfig("KOVRANEX.CFG", [](Settings& s) {
        // Filling the whole field leaves no terminator, so code that took it for C text would read
        // on into the next field.
        memset(s.fileSpec, 'x', sizeof s.fileSpec);
        memset(s.toolPath, 'y', sizeof s.toolPath);
        s.backupProcedure = 77;
    });
    // The tool path cannot have been typed: said as a typed one would be,
    // and asked for again.
    EXPECT_EQ(run(" K:\r 0n"), 0);
    EXPECT_EQ(screenAtKey(0).text(3, 0, 51), "Enter path to QELM containing TAR.EXE and TAPE.EXE:");
    EXPECT_EQ(screenAtKey(0).text(23, 0, 13), "Path too long");
    // The message goes away with the first key, while the question it shared the screen with waits
    // for the new answer.
    EXPECT_EQ(screenAtKey(1).text(23, 0, 13), std::string(13, ' '));
    // The overlong text is cut to 30 characters and kept, unlike the tool path, which is refused
    // as a whole. The number 77 falls back to 2.
    EXPECT_EQ(strlen(settings.fileSpec), 30u);
    EXPECT_EQ(strlen(runFileSpec), 30u);
    EXPECT_EQ(settings.backupProcedure, 2);
    EXPECT_STREQ(settings.toolPath, "K:\\");
    EXPECT_EQ(term.starts.size(), 3u);
    EXPECT_EQ(term.starts[0].file, kit + "/TAR.EXE");
}

// Each text field of a configuration file written elsewhere, holding a line
// end and a command after it, as a hostile file would.
class HostileField : public Scenario, public ::testing::WithParamInterface<int> {};

TEST_P(HostileField, AControlCharacterIsRefusedAndItsDefaultTaken) {
    const TextField& field = textFields[GetParam()];
    // Written unchanged into a script, the part after the line end would stand as a command line
    // of its own.
    const std::string hostile = std::string("X\r\n/bin/touch ") + root + "/INJ";
    writeConfig("KOVRANEX.CFG", [&](Settings& s) {
        char* text = reinterpret_cast<char*>(&s) + field.offset;
        memset(text, 0, field.width);
        // At most width - 1 bytes are copied, so the zero from memset stays as the terminator and
        // a narrow field gets only the start of the text.
        memcpy(text, hostile.data(), std::min(field.width - 1, hostile.size()));
    });
    const bool toolPath = field.offset == offsetof(Settings, toolPath);
    // The message and its pause; the tool path is asked for again.
    EXPECT_EQ(run(std::string(" ") + (toolPath ? "K:\r" : "") +
                  " 2D:\\T.CMD\r3"
                  "8n "
                  "0y"),
              0);
    // The expected text is filled with blanks and then cut to 80 columns, so it matches the full
    // screen row whatever the length of the field's name.
    EXPECT_EQ(
        screenAtKey(0).text(23, 0, 80),
        ("Control character in \"" + std::string(field.name) + "\": default used.").append(80, ' ').substr(0, 80));
    const char* loaded = reinterpret_cast<const char*>(&settings) + field.offset;
    // Each field must hold its default, except a tool path whose default is empty: that one holds
    // the answer typed at the question.
    EXPECT_STREQ(loaded, field.defaultText[0] || !toolPath ? field.defaultText : "K:\\");
    // Saved at the end with the default, nothing of the line end anywhere.
    const Settings saved = savedSettings();
    EXPECT_STREQ(reinterpret_cast<const char*>(&saved) + field.offset, loaded);
    for (const auto& start : term.starts)
        for (const auto& word : start.argv) EXPECT_EQ(word.find_first_of("\r\n"), std::string::npos) << word;
    std::string script = readFile(data + "/T.CMD");
    EXPECT_EQ(script.find("touch"), std::string::npos) << script;
    EXPECT_FALSE(exists(root + "/INJ"));
}

// The range runs over the table's own count, so a field added to textFields is tested without a
// change here.
INSTANTIATE_TEST_SUITE_P(EveryTextField, HostileField, ::testing::Range(0, textFieldCount));

// Configuration files that exist but cannot be used: the program says so,
// ends with status 2 and leaves them as they are, having run nothing.
TEST_F(Scenario, AConfigurationFileThatCannotBeUsedEndsTheStartAndIsLeftAlone) {
    const struct {
        const char* name;
        // An ASSERT inside one of these functions leaves only that function; the loop below still
        // goes on to run the program.
        std::function<void(const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"a directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "not a regular file"},
        {"a device", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index in the array makes the name, X0.CFG for the first case, so the cases do not
        // collide in the one home directory.
        const std::string name = std::string("X") + std::to_string(&c - cases) + ".CFG";
        c.make(home + "/" + name);
        // The cases share one fixture, so the shell's state and the terminal are made new for
        // each; otherwise screenAtKey(0) would be the first case's screen.
        resetShellState();
        term = platform::TestBackend{};
        EXPECT_EQ(run(" ", name), 2);
        EXPECT_EQ(screenAtKey(0).text(23, 0, 80),
                  (name + ": " + c.reason + "; it is left as it is.").append(80, ' ').substr(0, 80));
        EXPECT_TRUE(term.starts.empty());
        // The one blank was consumed by the message's pause, and nothing more was asked.
        EXPECT_TRUE(term.keys.empty());
        struct stat st;
        // lstat looks at the link itself, so a link replaced by a regular file would be noticed.
        ASSERT_EQ(lstat((home + "/" + name).c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

TEST_F(Scenario, ALockedConfigurationFileIsWaitedForAndNeverTakenForAFirstStart) {
    writeConfig("KOVRANEX.CFG", [](Settings& s) { strcpy(s.editorPath, "C:\\E.EXE"); });
    const std::string path = home + "/KOVRANEX.CFG";
    const std::string before = readFile(path);
    int holder = open(path.c_str(), O_RDONLY);
    // A flock lock belongs to the open file, not to the process, so this one holds off the
    // program's own open of the same file although both run in this process.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    EXPECT_EQ(run(" "), 2);
    EXPECT_GE(term.slept, lockWaitMilliseconds);
    EXPECT_EQ(screenAtKey(0).text(23, 0, 40), "KOVRANEX.CFG: in use by another program;");
    EXPECT_TRUE(term.starts.empty());
    EXPECT_EQ(readFile(path), before);
    close(holder);
}

TEST_F(Scenario, AConfigurationFileFreedWhileWaitedForIsLoaded) {
    writeConfig("KOVRANEX.CFG", [](Settings& s) { strcpy(s.editorPath, "C:\\E.EXE"); });
    int holder = open((home + "/KOVRANEX.CFG").c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    // The other copy finishes its save after a while.
    term.onSleep = [&](unsigned) {
        // Setting holder to -1 makes the close happen once, however many sleeps follow.
        if (term.slept >= 500 && holder >= 0) {
            close(holder);
            holder = -1;
        }
    };
    EXPECT_EQ(run(" 0n"), 0);
    // The wait ended because the lock was freed, not because the time ran out.
    EXPECT_LT(term.slept, lockWaitMilliseconds);
    EXPECT_STREQ(settings.editorPath, "C:\\E.EXE");
    EXPECT_EQ(term.starts.size(), 3u);
}

TEST_F(Scenario, AFailedFirstSaveIsTriedAgainAtTheEnd) {
    // The directory of the new file is not there at the first save; it is
    // by the end.
    term.onStart = [&](const platform::ChildRequest&) { mkdir((data + "/NEW").c_str(), 0755); };
    EXPECT_EQ(run("K:\r  0n", "D:\\NEW\\K.CFG"), 0);
    // Keys 0 to 2 are "K:" and Enter, so key 3 ends the pause of the failed save. The second blank
    // ends the pause after the programs, whose first start has made the directory by then.
    EXPECT_EQ(screenAtKey(3).text(23, 0, 22), "DosOpen FAILED:  rc=3 ");
    // The successful save at the end clears the mark that the failed one left to be dealt with.
    EXPECT_EQ(settingsChanged, 0);
    EXPECT_EQ(readFile(data + "/NEW/K.CFG").size(), 276u);
}

TEST_F(Scenario, ABadDriveMapLineIsNamedAndTheLinesAfterItStillCount) {
    std::ofstream(root + "/drives") << "C: " << home << "\nnot a drive\nK: " << kit << "\n";
    platform::drives() = platform::DriveModel::fromEnvironment("");
    writeConfig();
    EXPECT_EQ(run("  0n"), 0);
    EXPECT_NE(screenAtKey(0).row(23).find("drives:2: not a drive line"), std::string::npos) << dump(screenAtKey(0));
    EXPECT_EQ(term.starts.size(), 3u);
    EXPECT_EQ(term.starts[0].file, kit + "/TAR.EXE");  // K: from the line after the bad one
}

TEST_F(Scenario, AProgramThatCannotStartIsNamedBeforeThePause) {
    writeConfig();
    unlink((kit + "/TAPE.EXE").c_str());
    EXPECT_EQ(run(" 0n"), 0);
    // Both TAPE.EXE steps fail without ending the start, and the message shares the one pause that
    // follows the programs.
    EXPECT_EQ(term.starts.size(), 1u);  // TAR.EXE only
    EXPECT_EQ(screenAtKey(0).text(23, 0, 42), "Cannot start K:\\TAPE.EXE: file not found  ");
    EXPECT_EQ(screenAtKey(0).text(24, 0, 23), "Press a key to continue");
}
