// The Configure menu: its screen and sub-menus, the tool path, the editor,
// loading another configuration file, and the save on leaving.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "shell/settings.h"
#include "shell/startup.h"
#include "tests/shell/scenario.h"

namespace {

// Runs the whole shell from its start to its end with typed keys, going through the Configure
// menu, and checks screens, tones, started programs and the files left behind. Most key strings
// begin with a blank for the first screen and a 1 for the menu, so key 2 is the first one the
// Configure menu reads. They end by leaving that menu, which saves, and then the program.
// writeConfig() prepares the files beforehand, and savedSettings() reads back what was stored.
class Configure : public Scenario {
public:
    using Scenario::writeConfig;

protected:
    // A second kit directory on drive D:, with its own stand-in TAPE.EXE.
    void makeSecondKit() {
        // The data directory is what the shell sees as D:, so this is D:\KIT.
        std::string dir = data + "/KIT";
        mkdir(dir.c_str(), 0755);
        std::ofstream(dir + "/TAPE.EXE") << "#!/bin/sh\nexit 0\n";
        // A file made by a stream has no execute permission, and the shell could not start it
        // without this.
        chmod((dir + "/TAPE.EXE").c_str(), 0755);
    }
    // The tones of one kind sounded before the nth key was read.
    int tonesBeforeKey(unsigned frequency, size_t n) const {
        // The log holds a tone as its frequency and length, and only tones of length 10 are
        // matched. The tests count 5000 for an accepted change and 50 for an error.
        std::string tone = "tone " + std::to_string(frequency) + " 10";
        int tones = 0;
        size_t keys = 0;
        for (const auto& entry : term.log) {
            // The counter moves only on key entries, so for n = 2 the loop stops at the third one.
            // A tone caused by key n - 1 is logged before key n and is therefore included.
            if (entry.rfind("key ", 0) == 0 && keys++ == n) break;
            if (entry == tone) ++tones;
        }
        return tones;
    }
};

}  // namespace

TEST_F(Configure, TheScreenAndItsThreeSubMenus) {
    writeConfig("KOVRANEX.CFG", [](Settings& s) { strcpy(s.editorPath, "C:\\E.EXE"); });
    // 4, 5 and 6 each left at once; a key without item; leave
    EXPECT_EQ(run(" 1"
                  "40"
                  "50"
                  "60"
                  "x"
                  "0"
                  "0n"),
              0);
    // Key 2 is the 4 that opens the tape format menu, so this is the Configure menu as first
    // drawn.
    const platform::Screen& s = screenAtKey(2);
    EXPECT_EQ(s.text(2, 0, 31), "1       Configure KOVRANEX Menu");
    EXPECT_EQ(s.text(2, 48, 13), "Current Value");
    // each item from column 4, its value (or nothing) from column 48
    auto line = [](std::string item, const std::string& value) { return item.append(44 - item.size(), ' ') + value; };
    EXPECT_EQ(s.text(4, 4, 48), line("1 - Path to TAR.EXE and TAPE.EXE", "K:\\ "));
    EXPECT_EQ(s.text(5, 4, 53), line("2 - Path to your editor", "C:\\E.EXE "));
    EXPECT_EQ(s.text(6, 4, 57), line("3 - Configuration File Name", "KOVRANEX.CFG "));
    // Items 4 to 6 open menus of their own, so the value column stays blank.
    EXPECT_EQ(s.text(7, 4, 76), line("4 - Tape Format Options", std::string(32, ' ')));
    EXPECT_EQ(s.text(8, 4, 76), line("5 - Progress Reporting Options", std::string(32, ' ')));
    EXPECT_EQ(s.text(9, 4, 76), line("6 - Backup Options", std::string(32, ' ')));
    EXPECT_EQ(s.text(14, 8, 49), "Enter your choice (1,2,3,4,5,6,0=Exit Configure):");
    EXPECT_EQ(s.cursorRow, 14);
    EXPECT_EQ(s.cursorCol, 59);

    EXPECT_EQ(screenAtKey(3).text(2, 0, 29), "1.4     Configure Tape Format");
    // Key 4 is read after the tape format menu was left, so the same title row proves the return
    // to the Configure menu.
    EXPECT_EQ(screenAtKey(4).row(2), s.row(2));
    EXPECT_EQ(screenAtKey(5).text(2, 0, 32), "1.5     Configure Report Options");
    EXPECT_EQ(screenAtKey(7).text(2, 0, 22), "1.6     Backup Options");
    // Key 9 follows the x, which gets an error tone but no message and no pause.
    EXPECT_EQ(screenAtKey(9).text(23, 0, 40), std::string(40, ' '));
    EXPECT_EQ(errorTones(), 1);
    EXPECT_EQ(successTones(), 0);
}

TEST_F(Configure, TheToolPathGetsItsBackslashBeforeTheComparisonAndMustFitTheProgramPaths) {
    writeConfig();
    makeSecondKit();
    // The drive and root take 3 characters and the letters A to T another 20, so 23 are typed and
    // the added backslash makes 24.
    const std::string tooLong = "C:\\ABCDEFGHIJKLMNOPQRST";  // 24 with its backslash
    const std::string keys =
        " 1"
        "1K:\r"  // the path in force without its backslash
        "1" +
        tooLong +
        "\r"
        " "           // refused, the pause
        "1D:\\KIT\r"  // a change
        "4"
        "12 "
        "0"  // a TAPE.EXE command from the new path
        "0"
        "0n";
    EXPECT_EQ(run(keys), 0);
    EXPECT_EQ(screenAtKey(3).text(16, 0, 39), "Enter new path to TAR.EXE and TAPE.EXE:");
    EXPECT_EQ(screenAtKey(3).cursorCol, 41);
    EXPECT_EQ(tonesBeforeKey(5000, 6), 0);
    EXPECT_EQ(screenAtKey(6).text(4, 48, 4), "K:\\ ");
    // Key 6 is the 1 that opens the question again; the 23 characters and Enter follow, which puts
    // the pause at key 31.
    size_t pause = 6 + 1 + tooLong.size() + 1;
    EXPECT_EQ(screenAtKey(pause).text(23, 0, 13), "Path too long");
    EXPECT_EQ(screenAtKey(pause).text(24, 0, 23), "Press a key to continue");
    // After the refusal the old path is still in force and on display.
    EXPECT_EQ(screenAtKey(pause + 1).text(4, 48, 4), "K:\\ ");
    EXPECT_EQ(tonesBeforeKey(50, pause + 1), 1);
    EXPECT_EQ(tonesBeforeKey(5000, pause + 1), 0);
    // Key 32 begins the third answer, which is 8 keys long with its menu key and Enter, so the
    // menu is back at key 40.
    size_t changed = pause + 1 + strlen("1D:\\KIT\r");
    EXPECT_EQ(tonesBeforeKey(5000, changed), 1);
    EXPECT_EQ(screenAtKey(changed).text(4, 48, 8), "D:\\KIT\\ ");
    // Both program paths are rebuilt as soon as the new path is accepted, not at the next start of
    // the shell.
    EXPECT_STREQ(tarProgram, "D:\\KIT\\TAR.EXE");
    EXPECT_STREQ(tapeProgram, "D:\\KIT\\TAPE.EXE");
    ASSERT_EQ(startedAfterStartup().size(), 1u);
    // The shell starts three programs while starting up, at indexes 0 to 2, so 3 is the first one
    // caused by the menus.
    EXPECT_EQ(term.starts[3].file, data + "/KIT/TAPE.EXE");
    EXPECT_STREQ(savedSettings().toolPath, "D:\\KIT\\");
    EXPECT_EQ(errorTones(), 1);
}

TEST_F(Configure, AnEditorPathIsTakenAsTypedAndTheFileNameInUseIsNotReadAgain) {
    writeConfig();
    // a reload would empty the editor path again
    EXPECT_EQ(run(" 1"
                  "2C:\\E.EXE\r"
                  "2C:\\E.EXE\r"
                  "3KOVRANEX.CFG\r"
                  "0"
                  "0n"),
              0);
    EXPECT_EQ(screenAtKey(3).text(16, 0, 37), "Enter drive/path/name of your editor:");
    EXPECT_EQ(screenAtKey(3).cursorCol, 39);
    // Three answers but one tone: the second repeats the editor path and the third names the file
    // already in use.
    EXPECT_EQ(successTones(), 1);
    // No backslash is added here, unlike for the tool path, since this names a program and not a
    // directory.
    EXPECT_STREQ(settings.editorPath, "C:\\E.EXE");
    EXPECT_STREQ(savedSettings().editorPath, "C:\\E.EXE");
}

TEST_F(Configure, AMissingConfigurationFileKeepsTheSettingsAndIsCreatedOnLeaving) {
    writeConfig();
    const std::string before = readFile(home + "/KOVRANEX.CFG");
    EXPECT_EQ(run(" 1"
                  "3NEW.CFG\r"
                  " "
                  "0"
                  "0n"),
              0);
    EXPECT_EQ(screenAtKey(3).text(16, 0, 34), "Enter new configuration file name:");
    EXPECT_EQ(screenAtKey(3).cursorCol, 36);
    // The name starts at key 3 and takes 8 keys with its Enter, so key 11 ends the pause.
    size_t pause = 3 + strlen("NEW.CFG\r");
    EXPECT_EQ(screenAtKey(pause).text(23, 0, 40), "File not found, using current settings. ");
    EXPECT_EQ(screenAtKey(pause).text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(screenAtKey(pause + 1).text(6, 48, 8), "NEW.CFG ");
    // The new name is accepted as a change although no such file exists yet.
    EXPECT_EQ(successTones(), 1);
    EXPECT_STREQ(configFileName, "NEW.CFG");
    // The settings did not change, so the new file must equal the first one byte for byte.
    EXPECT_EQ(readFile(home + "/NEW.CFG"), before);
    EXPECT_EQ(readFile(home + "/KOVRANEX.CFG"), before);
}

TEST_F(Configure, ALoadedFileTakesEffectAtOnceButLeavesThePerRunCopies) {
    writeConfig();
    makeSecondKit();
    // Each value differs from the one in force, so that every check below can tell a loaded value
    // from a kept one.
    writeConfig("OTHER.CFG", [](Settings& s) {
        strcpy(s.toolPath, "D:\\KIT\\");
        strcpy(s.editorPath, "X.EXE");
        strcpy(s.blockSize, "1024");
        strcpy(s.progressOption, "-v");
        strcpy(s.fileSpec, "D:/");
        s.absolutePathsOption[0] = '\0';
    });
    const std::string before = readFile(home + "/KOVRANEX.CFG");
    // load, then block size 512 in the tape format menu runs TAPE.EXE
    EXPECT_EQ(run(" 1"
                  "3OTHER.CFG\r"
                  "4"
                  "11 "
                  "0"
                  "0"
                  "0y "),
              0);
    size_t menu = 3 + strlen("OTHER.CFG\r");
    const platform::Screen& loaded = screenAtKey(menu);
    EXPECT_EQ(loaded.text(4, 48, 8), "D:\\KIT\\ ");
    EXPECT_EQ(loaded.text(5, 48, 6), "X.EXE ");
    EXPECT_EQ(loaded.text(6, 48, 10), "OTHER.CFG ");
    EXPECT_EQ(loaded.text(23, 0, 40), std::string(40, ' '));
    // One key later the tape format menu is open and already shows the block size of the loaded
    // file.
    EXPECT_EQ(screenAtKey(menu + 1).text(4, 48, 5), "1024 ");
    // The first start is the new block size; the second is the UNLOAD brought about by the y at
    // the end.
    ASSERT_EQ(startedAfterStartup().size(), 2u);
    EXPECT_EQ(term.starts[3].argv, (std::vector<std::string>{"TAPE.EXE", "BLOCKSIZE", "512"}));
    EXPECT_EQ(term.starts[3].file, data + "/KIT/TAPE.EXE");
    EXPECT_EQ(term.starts[4].argv, (std::vector<std::string>{"TAPE.EXE", "UNLOAD"}));
    EXPECT_EQ(term.starts[4].file, data + "/KIT/TAPE.EXE");
    EXPECT_STREQ(settings.progressOption, "-v");
    // The run copies were taken from the first file at startup. Loading replaces settings only, so
    // these three keep -E, C:/ and -P although the loaded file differs in each.
    EXPECT_STREQ(runProgressOption, "-E");
    EXPECT_STREQ(runFileSpec, "C:/");
    EXPECT_STREQ(runAbsolutePathsOption, "-P");
    // Saved back to the loaded file, the first one untouched.
    const Settings saved = savedSettings("OTHER.CFG");
    EXPECT_STREQ(saved.toolPath, "D:\\KIT\\");
    EXPECT_STREQ(saved.blockSize, "512");
    EXPECT_STREQ(saved.progressOption, "-v");
    EXPECT_EQ(readFile(home + "/KOVRANEX.CFG"), before);
}

TEST_F(Configure, AShortFileReplacesOnlyTheLeadingBytesItHas) {
    writeConfig("KOVRANEX.CFG", [](Settings& s) { strcpy(s.editorPath, "C:\\E.EXE"); });
    writeConfig("SHORT.CFG", [](Settings& s) {
        strcpy(s.dumpFile, "D:\\SHORT.DMP");
        strcpy(s.blockSize, "1024");
        s.backupProcedure = 1;
        strcpy(s.toolPath, "D:\\");  // beyond the end
    });
    // writeConfig() writes a complete file first; the cut at 100 bytes keeps the first three
    // values and drops the tool path.
    ASSERT_EQ(truncate((home + "/SHORT.CFG").c_str(), 100), 0);
    EXPECT_EQ(run(" 1"
                  "3SHORT.CFG\r"
                  "0"
                  "0n"),
              0);
    EXPECT_STREQ(settings.dumpFile, "D:\\SHORT.DMP");
    EXPECT_STREQ(settings.blockSize, "1024");
    EXPECT_EQ(settings.backupProcedure, 1);
    // Bytes the file does not have keep what was in memory, so neither the tool path nor the
    // editor path is emptied.
    EXPECT_STREQ(settings.toolPath, "K:\\");
    EXPECT_STREQ(settings.editorPath, "C:\\E.EXE");
    EXPECT_STREQ(tapeProgram, "K:\\TAPE.EXE");
    // Leaving the menu writes the complete settings, so the 100 bytes grow to 276 and the file
    // gains the tool path in force.
    EXPECT_EQ(readFile(home + "/SHORT.CFG").size(), 276u);
    EXPECT_STREQ(savedSettings("SHORT.CFG").toolPath, "K:\\");
}

TEST_F(Configure, AFailedReadKeepsTheSettingsAndTheNewName) {
    writeConfig("KOVRANEX.CFG", [](Settings& s) { strcpy(s.editorPath, "C:\\E.EXE"); });
    // A file that opens but cannot be read: the first page of our own
    // address space is never mapped.
    ASSERT_EQ(symlink("/proc/self/mem", (home + "/BAD.CFG").c_str()), 0);
    // Taken before the run, as the reference for the settings in memory and for the file saved at
    // the end.
    const Settings before = savedSettings();
    EXPECT_EQ(run(" 1"
                  "3BAD.CFG\r"
                  " "
                  "0"
                  "0n"),
              0);
    size_t pause = 3 + strlen("BAD.CFG\r");
    // Only the fixed start of the message is compared; the reason after it is left open.
    EXPECT_EQ(screenAtKey(pause).text(23, 0, 16), "DosRead failed: ");
    EXPECT_EQ(screenAtKey(pause).text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(screenAtKey(pause + 1).text(6, 48, 8), "BAD.CFG ");
    EXPECT_EQ(screenAtKey(pause + 1).text(5, 48, 9), "C:\\E.EXE ");
    EXPECT_STREQ(configFileName, "BAD.CFG");
    // Compares the whole structure, so even a partly filled buffer from the failed read would show
    // up.
    EXPECT_EQ(memcmp(&settings, &before, sizeof before), 0);
    EXPECT_STREQ(tapeProgram, "K:\\TAPE.EXE");
    // the file was closed: leaving the menu could replace it
    const Settings saved = savedSettings("BAD.CFG");
    EXPECT_EQ(memcmp(&before, &saved, sizeof before), 0);
}

TEST_F(Configure, AFileWrittenElsewhereIsMadeSafeWhenLoaded) {
    writeConfig();
    writeConfig("ODD.CFG", [](Settings& s) {
        // Only 0 to 3 name a procedure, so 77 has to fall back to the default 2.
        s.backupProcedure = 77;
        memset(s.dumpFile, 'A', sizeof s.dumpFile);  // no closing NUL
    });
    EXPECT_EQ(run(" 1"
                  "3ODD.CFG\r"
                  "60"
                  "0"
                  "0n"),
              0);
    EXPECT_EQ(settings.backupProcedure, 2);
    // The field was filled to its last byte. Loading puts a NUL there, which leaves 30 characters.
    EXPECT_EQ(std::string(settings.dumpFile), std::string(30, 'A'));
    // Key 11 is the 6 and key 12 the 0 read in the backup menu. No key went to a pause, so both
    // repairs are made without a message.
    const platform::Screen& s = screenAtKey(3 + strlen("ODD.CFG\r") + 1);
    EXPECT_EQ(s.text(4, 30, 48), "Based on archive bit: First, Incremental, (...) ");
    EXPECT_EQ(s.text(5, 30, 31), std::string(30, 'A') + " ");
}

// Files loaded from the Configure menu that cannot be taken as they are:
// a message each, and nothing of them that could not have been typed.
TEST_F(Configure, HostileFilesLoadedFromTheMenuKeepWhatIsInForce) {
    // Each entry creates its file through make, then names the message to expect and the two paths
    // that must be in force after the load.
    const struct {
        const char* name;
        std::function<void(Configure&, const std::string&)> make;
        const char* message;
        const char* toolPath;  // in force afterwards
        const char* editorPath;
        const char* afterLoad =
            "0"
            "0n";  // keys: leave, end
    } cases[] = {
        {"a FIFO", [](Configure&, const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "Not a regular file, using current settings.", "K:\\", "C:\\E.EXE",
         "0 0 n"},  // each save to it fails, with its pause
        {"a line end in the editor path",
         [](Configure& t, const std::string& path) {
             // make() receives a full path but writeConfig() wants the bare name, so the directory
             // is cut off. The call goes through a Configure reference, which the public
             // using-declaration in the fixture allows.
             t.writeConfig(path.substr(path.rfind('/') + 1),
                           [](Settings& s) { strcpy(s.editorPath, "V\r\nrm -rf ~"); });
         },
         "Control character in \"Path to your editor\": default used.", "K:\\", ""},
        {"a 30-character tool path",
         [](Configure& t, const std::string& path) {
             t.writeConfig(path.substr(path.rfind('/') + 1), [](Settings& s) {
                 // Far too long for the program paths. The editor path set next to it is still
                 // taken over, which shows that only the unusable field is refused.
                 memset(s.toolPath, 'T', 30);
                 strcpy(s.editorPath, "F.EXE");
             });
         },
         "The file's tool path cannot be used; the current one is kept.", "K:\\", "F.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetShellState();
        // A new backend empties the log and restarts the key numbers at 0, which the pause index
        // below relies on.
        term = platform::TestBackend{};
        writeConfig("KOVRANEX.CFG", [](Settings& s) { strcpy(s.editorPath, "C:\\E.EXE"); });
        // The position in the table gives H0.CFG, H1.CFG and H2.CFG, so the FIFO of the first case
        // is not in the way of the others.
        const std::string name = std::string("H").append(std::to_string(&c - cases)).append(".CFG");
        c.make(*this, home + "/" + name);
        EXPECT_EQ(run(" 1"
                      "3" +
                      name +
                      "\r"
                      " " +
                      c.afterLoad),
                  0);
        // A name such as H1.CFG has 6 characters, so with Enter the pause falls on key 10.
        const size_t pause = 3 + name.size() + 1;
        EXPECT_EQ(screenAtKey(pause).text(23, 0, strlen(c.message)), c.message);
        EXPECT_STREQ(settings.toolPath, c.toolPath);
        EXPECT_STREQ(settings.editorPath, c.editorPath);
        // The program path must stay on K: in each case, including the one whose file holds a bad
        // tool path.
        EXPECT_STREQ(tapeProgram, "K:\\TAPE.EXE");
    }
}

TEST_F(Configure, ALockedFileIsWaitedForThenLeftWithTheSettingsKept) {
    writeConfig("KOVRANEX.CFG", [](Settings& s) { strcpy(s.editorPath, "C:\\E.EXE"); });
    writeConfig("HELD.CFG", [](Settings& s) { strcpy(s.editorPath, "H.EXE"); });
    const std::string before = readFile(home + "/HELD.CFG");
    // A flock belongs to this one opening of the file, so the shell's own opening conflicts with
    // it even within the same process.
    int holder = open((home + "/HELD.CFG").c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    // Leaving with the new name saves, and so does the end: each waits too,
    // and fails.
    EXPECT_EQ(run(" 1"
                  "3HELD.CFG\r"
                  " "
                  "0 "
                  "0 n"),
              0);
    const size_t pause = 3 + strlen("HELD.CFG\r");
    EXPECT_EQ(screenAtKey(pause).text(23, 0, 50), "In use by another program, using current settings.");
    // One full wait each for the load, the save on leaving the menu and the save at the end.
    EXPECT_GE(term.slept, 3 * lockWaitMilliseconds);
    EXPECT_STREQ(settings.editorPath, "C:\\E.EXE");
    // Neither of the two failed saves may touch the file while it is locked.
    EXPECT_EQ(readFile(home + "/HELD.CFG"), before);
    close(holder);
}
