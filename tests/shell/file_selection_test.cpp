// The file selection dialogs, the edit offer and the four argument strings.
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "archive_ops/file_selection.h"
#include "shell/startup.h"
#include "tests/shell/scenario.h"

namespace {

// Checks how stored options become the four argument strings, and how the file selection menus
// change those options. The table test calls assembleArguments directly on the global settings and
// compares the global strings it leaves. The other tests write a configuration file, send a key
// script through run, and then read the recorded screens, tones, program starts and the saved
// file. Keys are numbered from 0 over the whole script, so each screenAtKey offset follows from
// the lengths of the strings typed before it.
struct ArgumentCase {
    const char* name;
    void (*edit)(Settings&);
    const char* fileSpecText;
    const char* blocking;
    const char* tapeDirectory;
    const char* selection;
    const char* exclude;
};

// Include and exclude are off in the defaults. With both on, the first assembly leaves an exclude
// string and a "-T" selection that most rows must not show afterwards.
void allOn(Settings& s) {
    strcpy(s.blockingFactor, "126");
    strcpy(s.includeOption, "-T");
    strcpy(s.excludeOption, "-X");
}

// Options match by exact case: "-d", "-t" and "-x" count as off, and so give an empty string or,
// for include, the files to process. The tape directory is the one option here that is on by
// default.
const ArgumentCase argumentCases[] = {
    {"defaults", [](Settings&) {}, "C:/", "", "-D C:\\TAR_TAPE.DIR", "C:/", ""},
    {"blocking factor 20", [](Settings& s) { strcpy(s.blockingFactor, "20"); }, "C:/", "-b 20", "-D C:\\TAR_TAPE.DIR",
     "C:/", ""},
    {"tape directory off", [](Settings& s) { s.tapeDirectoryOption[0] = '\0'; }, "C:/", "", "", "C:/", ""},
    {"tape directory in the wrong case", [](Settings& s) { strcpy(s.tapeDirectoryOption, "-d"); }, "C:/", "", "", "C:/",
     ""},
    {"include with an empty list name",
     [](Settings& s) {
         strcpy(s.includeOption, "-T");
         // An empty list name does not fall back to the files to process. The option and its
         // separating blank remain, so "-T " with the trailing blank is expected.
         s.includeListFile[0] = '\0';
     },
     "C:/", "", "-D C:\\TAR_TAPE.DIR", "-T ", ""},
    {"include in the wrong case, files to process with blanks", [](Settings& s) { strcpy(s.includeOption, "-t"); },
     "D:\\MY FILES\\*", "", "-D C:\\TAR_TAPE.DIR", "D:\\MY FILES\\*", ""},
    {"no include and an empty files-to-process text", [](Settings&) {}, "", "", "-D C:\\TAR_TAPE.DIR", "", ""},
    {"exclude on", [](Settings& s) { strcpy(s.excludeOption, "-X"); }, "C:/", "", "-D C:\\TAR_TAPE.DIR", "C:/",
     "-X C:\\FILELIST.EXC"},
    {"exclude in the wrong case", [](Settings& s) { strcpy(s.excludeOption, "-x"); }, "C:/", "", "-D C:\\TAR_TAPE.DIR",
     "C:/", ""},
};

void makeProgram(const std::string& path) {
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before chmod and before anything starts it.
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), 0755);
}

}  // namespace

TEST(AssembleArguments, BuildsTheFourStringsFromTheStoredOptions) {
    resetShellState();
    for (const auto& c : argumentCases) {
        SCOPED_TRACE(c.name);
        // The strings of an earlier command must not survive.
        setDefaultSettings();
        allOn(settings);
        // With "-T" set, the selection is built from the include list name and not from this text.
        assembleArguments("X:\\OLD");
        // Takes back what allOn set, so the second assembly sees the defaults plus this row's edit
        // alone.
        setDefaultSettings();
        c.edit(settings);
        assembleArguments(c.fileSpecText);
        EXPECT_STREQ(blockingArg, c.blocking);
        EXPECT_STREQ(tapeDirectoryArg, c.tapeDirectory);
        EXPECT_STREQ(selectionArg, c.selection);
        EXPECT_STREQ(excludeArg, c.exclude);
    }
    // This test has no fixture to clean up after it, and the settings and strings are globals that
    // later tests in the same process share.
    resetShellState();
}

TEST_F(Scenario, AnIncludeListNameIsUpperCasedAndOfferedToTheEditor) {
    // The fixture puts only TAR.EXE and TAPE.EXE in K:, so the editor has to be made here before
    // it can be started.
    makeProgram(kit + "/EDIT.EXE");
    writeConfig("KOVRANEX.CFG", [](Settings& s) { strcpy(s.editorPath, "K:\\EDIT.EXE"); });
    std::string line = "d:\\list.inc\r";
    EXPECT_EQ(run(" 33" + line +
                  "y 0"
                  "0n"),
              0);
    EXPECT_EQ(screenAtKey(3).text(16, 0, 42), "File containing names of files to include:");
    EXPECT_EQ(screenAtKey(3).cursorCol, 44);
    // Keys 0 to 2 are the blank and "33", and the line takes 12 keys with its return, so key 15 is
    // the "y" that answers the offer.
    size_t offer = 3 + line.size();
    EXPECT_EQ(screenAtKey(offer).text(17, 0, 25), "Edit D:\\LIST.INC (Y/N)?  ");
    EXPECT_EQ(screenAtKey(offer).cursorCol, 25);
    auto runs = startedAfterStartup();
    ASSERT_EQ(runs.size(), 1u);
    // The editor knows no drive letters: it gets the host path.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"K:\\EDIT.EXE", data + "/LIST.INC"}));
    // The first three starts belong to start-up, so index 3 is the editor. Its file is the host
    // path, while its first argument keeps the drive letter form.
    EXPECT_EQ(term.starts[3].file, kit + "/EDIT.EXE");
    auto key = std::find(term.log.begin(), term.log.end(), "key y");
    // Guards the reads up to key[3] below. It also fails when "key y" is not in the log, as the
    // distance is then 0.
    ASSERT_GE(term.log.end() - key, 4);
    EXPECT_EQ(key[1], "clear");
    EXPECT_EQ(key[2], "run K:\\EDIT.EXE " + data + "/LIST.INC");
    EXPECT_EQ(key[3], "key  ");
    EXPECT_EQ(screenAtKey(offer + 1).text(24, 0, 23), "Press a key to continue");
    // Two keys past the offer the pause is over and the menu is drawn again with the new name, in
    // upper case.
    EXPECT_EQ(screenAtKey(offer + 2).text(6, 48, 12), "D:\\LIST.INC ");
    EXPECT_EQ(successTones(), 1);
    EXPECT_STREQ(savedSettings().includeListFile, "D:\\LIST.INC");
}

TEST_F(Scenario, AnExcludeListNameIsStoredAsTypedAndAnyKeyButYDeclinesTheEditor) {
    writeConfig("KOVRANEX.CFG", [](Settings& s) { strcpy(s.editorPath, "K:\\EDIT.EXE"); });
    std::string line = "d:\\x.exc\r";
    EXPECT_EQ(run(" 35" + line +
                  "n0"
                  "0n"),
              0);
    // Unlike the include list name, this one keeps its lower case, both in the offer and in the
    // saved file.
    EXPECT_EQ(screenAtKey(3 + line.size()).text(17, 0, 20), "Edit d:\\x.exc (Y/N)?");
    EXPECT_TRUE(startedAfterStartup().empty());
    // The key right after the "n" is already the menu's: declining brings no pause.
    EXPECT_EQ(screenAtKey(4 + line.size()).text(23, 0, 30), std::string(30, ' '));  // no message
    EXPECT_STREQ(savedSettings().excludeListFile, "d:\\x.exc");
}

TEST_F(Scenario, OnlyADifferentTextIsAChangeAndAnEmptyLineStillOffersTheEditor) {
    writeConfig();
    // include list typed as stored but in lower case; an empty exclude
    // line; the stored files to process; then new ones
    std::string keys =
        " 33c:\\filelist.inc\rn"
        "5\rn"
        "1C:/\r"
        "1D:/\r"
        "0"
        "0n";
    EXPECT_EQ(run(keys), 0);
    // The strlen covers the include line, its return and the "n" after it, 17 keys. Adding the
    // first three keys, the "5" and the empty line's return gives 22, the key that answers the
    // second offer.
    size_t emptyOffer = 3 + strlen("c:\\filelist.inc\rn") + 2;
    EXPECT_EQ(screenAtKey(emptyOffer).text(17, 0, 27), "Edit C:\\FILELIST.EXC (Y/N)?");
    EXPECT_EQ(successTones(), 1);  // the new files to process only
    Settings saved = savedSettings();
    EXPECT_STREQ(saved.fileSpec, "D:/");
    EXPECT_STREQ(saved.includeListFile, "C:\\FILELIST.INC");
    EXPECT_STREQ(saved.excludeListFile, "C:\\FILELIST.EXC");
}

TEST_F(Scenario, NoEditOfferInScriptModeNorForAnEmptyName) {
    // The stored name must be empty too, because an empty line keeps the stored name and would
    // still bring the offer.
    writeConfig("KOVRANEX.CFG", [](Settings& s) { s.excludeListFile[0] = '\0'; });
    // script mode: the key after the include line is the menu's
    std::string keys =
        " 2D:\\R.CMD\r"
        "33d:\\a.inc\r"
        "0"
        "2"
        "35\r"
        "0"
        "0n";
    EXPECT_EQ(run(keys), 0);
    // Here 2 + 9 + 2 + 9 gives key 22, the "0" that leaves the menu. Had there been an offer, it
    // would have taken this key as its answer.
    size_t afterScriptLine = 2 + strlen("D:\\R.CMD\r") + 2 + strlen("d:\\a.inc\r");
    EXPECT_EQ(screenAtKey(afterScriptLine).text(2, 8, 19), "Create Archive Menu");
    EXPECT_EQ(screenAtKey(afterScriptLine).text(17, 0, 4), "    ");
    // back in EXECUTE PROGRAM mode, an empty exclude list name
    size_t afterEmptyLine = afterScriptLine + 5;
    EXPECT_EQ(screenAtKey(afterEmptyLine).text(2, 8, 19), "Create Archive Menu");
    EXPECT_EQ(screenAtKey(afterEmptyLine).text(17, 0, 4), "    ");
    EXPECT_STREQ(savedSettings().includeListFile, "D:\\A.INC");
}

TEST_F(Scenario, AnEditorThatCannotStartIsNamedThenThePauseFollows) {
    writeConfig();  // no editor path
    EXPECT_EQ(run(" 33\ry 0"
                  "0n"),
              0);
    // Keys 0 to 4 are the blank, "33", the return and "y", so key 5 is the one that ends the
    // pause.
    const auto& pause = screenAtKey(5);
    EXPECT_EQ(pause.text(23, 0, 12), "Cannot start");
    EXPECT_EQ(pause.text(24, 0, 23), "Press a key to continue");
    // The menu title is gone because the screen is cleared before the start is tried, even when
    // that start fails.
    EXPECT_EQ(pause.text(2, 8, 19), std::string(19, ' '));
    EXPECT_TRUE(startedAfterStartup().empty());
}

TEST_F(Scenario, IncludeAndExcludeQuestionsChangeOnlyOnADifferentAnswer) {
    writeConfig();
    // include Y (change), Y (none), a wrong key; exclude y (change), n (change), N (none)
    EXPECT_EQ(run(" 32y2y2q "
                  "4y4n4N"
                  "0"
                  "0n"),
              0);
    EXPECT_EQ(screenAtKey(3).text(17, 4, 36), "Y - YES, include only certain files.");
    EXPECT_EQ(screenAtKey(3).text(18, 4, 44), "N - NO, include files indicated by filespec.");
    // Key 7 is the wrong "q" and key 8 the blank that ends its pause, so the message is still on
    // the screen here.
    EXPECT_EQ(screenAtKey(8).text(23, 0, 30), "Response must be 'Y', or 'N'. ");
    EXPECT_EQ(screenAtKey(10).text(16, 0, 30), "Exclude certain files?  (Y/N):");
    EXPECT_EQ(screenAtKey(10).text(17, 4, 31), "Y - YES, exclude certain files.");
    EXPECT_EQ(screenAtKey(10).text(18, 4, 29), "N - NO, do not exclude files.");
    EXPECT_EQ(screenAtKey(10).cursorCol, 32);
    EXPECT_EQ(screenAtKey(11).text(7, 48, 3), "YES");
    // One for the include "y" and two for the exclude "y" and "n". The repeated "y" and "N" equal
    // what is stored and stay silent.
    EXPECT_EQ(successTones(), 3);
    EXPECT_EQ(errorTones(), 1);
    Settings saved = savedSettings();
    EXPECT_STREQ(saved.includeOption, "-T");
    EXPECT_STREQ(saved.excludeOption, "");
}
