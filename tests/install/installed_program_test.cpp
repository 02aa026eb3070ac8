// The installed programs: a fresh user starts the installed shell, answers
// the first-start question with K: and works with the installed kit; the
// install honours DESTDIR; every program tells its version and usage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <filesystem>
#include <memory>

#include "kovranex_version.h"
#include "tests/install/install_fixture.h"
#include "tests/terminal/pty_session.h"

namespace fs = std::filesystem;

namespace {

struct FreshUser {
    TempDir temp;
    std::string prefix = temp.path + "/prefix";
    std::string home = temp.path + "/home";

    FreshUser() {
        for (const char* dir : {"/home", "/config", "/data"}) fs::create_directories(temp.path + dir);
    }
    // No drive map and no TAPE: K: and the tape are whatever the installed
    // programs find by themselves.
    std::map<std::string, std::string> environment() const {
        return {{"TERM", "xterm-256color"},
                {"HOME", home},
                {"XDG_CONFIG_HOME", temp.path + "/config"},
                {"XDG_DATA_HOME", temp.path + "/data"}};
    }
};

bool screenHolds(const PtySession& pty, const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (pty.row(r).find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(InstalledProgram, FirstStartWithKReachesTheMainMenuWithTheInstalledKit) {
    FreshUser user;
    Ran installed = install(user.prefix);
    ASSERT_EQ(installed.status, 0) << installed.report();

    PtySession pty(user.prefix + "/bin/kovranex", {}, user.environment(), user.home);
    auto wait = [&pty](int row, int col, const std::string& text) {
        ASSERT_TRUE(pty.waitForText(row, col, text, 20000))
            << pty.report("\"" + text + "\" at row " + std::to_string(row));
    };
    wait(3, 0, "Enter path to QELM containing TAR.EXE and TAPE.EXE:");
    pty.send("K:\r");

    // TAR.EXE +version, TAPE.EXE LOAD and TAPE.EXE INQ ran from the kit.
    wait(24, 0, "Press a key to continue");
    EXPECT_FALSE(screenHolds(pty, "Cannot start")) << pty.report("no program that cannot start");
    EXPECT_TRUE(screenHolds(pty, "Virtual tape ")) << pty.report("the INQ report of the virtual tape");
    EXPECT_TRUE(fs::exists(user.temp.path + "/data/kovranex/tape.tap"));

    pty.send(" ");
    wait(2, 8, "Main Menu");
    wait(14, 8, "Enter your choice (1,2,3,4,5,6,7,8,0=Exit Program):");

    // Leaving with Y runs the installed TAPE.EXE UNLOAD.
    pty.send("0");
    wait(0, 0, "UNLOAD Tape?");
    pty.send("Y");
    wait(24, 0, "Press a key to continue");
    EXPECT_FALSE(screenHolds(pty, "Cannot start")) << pty.report("UNLOAD started");
    pty.send(" ");
    ASSERT_TRUE(pty.waitForExit(20000)) << pty.report("the program's end");
    EXPECT_TRUE(WIFEXITED(pty.exitStatus()) && WEXITSTATUS(pty.exitStatus()) == 0);

    std::string record = readFile(user.home + "/KOVRANEX.CFG");
    ASSERT_EQ(record.size(), 276u);
    EXPECT_EQ(record.substr(143, 4), std::string("K:\\\0", 4));
}

TEST(InstalledProgram, DestdirStagesThePrefixAndTheRunnerFindsTheKitThere) {
    TempDir temp;
    std::string stage = temp.path + "/stage";
    Ran installed = install("/opt/kovranex", stage);
    ASSERT_EQ(installed.status, 0) << installed.report();

    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(stage)) top.push_back(entry.path().filename());
    EXPECT_EQ(top, std::vector<std::string>{"opt"}) << "nothing outside the prefix";
    std::string root = stage + "/opt/kovranex/";
    for (const std::string& file : installedFiles()) EXPECT_TRUE(fs::is_regular_file(root + file)) << file;
    for (const std::string& program : installedPrograms()) EXPECT_TRUE(isExecutableFile(root + program)) << program;

    // K: of the staged runner is the staged kit, found from its own place.
    writeFile(temp.path + "/backup.cmd", "ECHO OFF\r\nK:\\TAPE.EXE INQ\r\n");
    Ran dry =
        run({root + "bin/kovranex-run", "-n", temp.path + "/backup.cmd"},
            {{"HOME", temp.path}, {"XDG_CONFIG_HOME", temp.path + "/config"}, {"KOVRANEX_DRIVES", ""}}, temp.path);
    EXPECT_EQ(dry.status, 0) << dry.report();
    EXPECT_NE(dry.out.find("\"" + root + "lib/kovranex/kit/TAPE.EXE\""), std::string::npos) << dry.report();
}

TEST(InstalledProgram, EachProgramTellsItsVersionAndUsageWithoutATerminal) {
    TempDir temp;
    Ran installed = install(temp.path);
    ASSERT_EQ(installed.status, 0) << installed.report();
    const struct {
        const char* file;
        const char* name;     // how its version line and usage begin
        const char* version;  // the version line before the version
    } programs[] = {
        {"bin/kovranex", "kovranex", "kovranex "},
        {"bin/kovranex-run", "kovranex-run", "kovranex-run "},
        {"lib/kovranex/kit/TAPE.EXE", "TAPE.EXE", "TAPE.EXE (KOVRANEX) "},
        {"lib/kovranex/kit/TAR.EXE", "TAR.EXE", "TAR.EXE (KOVRANEX) "},
    };
    for (const auto& p : programs) {
        std::string file = temp.path + "/" + p.file;
        Ran version = run({file, "--version"});
        EXPECT_EQ(version.status, 0) << p.file << "\n" << version.report();
        // The version line may go on after the version, never with more of
        // a version number.
        std::string line = version.out.substr(0, version.out.find('\n'));
        std::string want = std::string(p.version) + kovranex::kVersion;
        EXPECT_EQ(line.substr(0, want.size()), want) << p.file;
        EXPECT_TRUE(line.size() == want.size() || (!isdigit(line[want.size()]) && line[want.size()] != '.'))
            << p.file << ": " << line;

        Ran help = run({file, "--help"});
        EXPECT_EQ(help.status, 0) << p.file << "\n" << help.report();
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + p.name + " ", 0), 0u) << help.out;
        for (const std::string& line : lines(help.out)) EXPECT_LE(line.size(), 80u) << p.file << ": " << line;
    }
}
