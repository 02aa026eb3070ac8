// The environment tests give what they start, and the private home of the
// test process itself: nothing of the kit's comes from outside, and the
// private directory goes with the process that made it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "tests/support/environment.h"
#include "tests/support/private_home.h"
#include "tests/support/program.h"

extern char** environ;

namespace testsupport {
namespace {

// Sets a variable of this process for the test's time.
class ProcessVariable {
public:
    ProcessVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) before_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ProcessVariable() {
        if (before_)
            setenv(name_, before_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> before_;
};

// The environment env -0 reports for a program started with env.
std::vector<std::string> seenBy(const Environment& env) {
    Command command;
    command.program = "env";
    command.args = {"-0"};
    command.env = env;
    Finished done = run(command);
    EXPECT_EQ(done.exitCode(), 0) << done.failure << done.err;
    std::vector<std::string> entries;
    std::istringstream in(done.out);
    for (std::string entry; std::getline(in, entry, '\0');) entries.push_back(entry);
    return entries;
}

TEST(Environment, AStartedProgramGetsNoneOfTheKitsVariablesOfThisProcess) {
    ProcessVariable tape("TAPE", "/dev/nst0"), home("HOME", "/home/someone"), state("XDG_STATE_HOME", "/s"),
        drives("KOVRANEX_DRIVES", "/d"), other("KOVRANEX_RSH", "rsh");
    for (const std::string& entry : seenBy(Environment())) {
        EXPECT_FALSE(isKitVariable(entry.substr(0, entry.find('=')))) << entry;
        EXPECT_TRUE(entry.starts_with("PATH=") || entry.find("SAN_OPTIONS=") != std::string::npos) << entry;
    }
}

TEST(Environment, AStartedProgramGetsWhatTheCallerSetsAndNotWhatItUnsets) {
    Environment env{{"TAPE", "/tmp/t.tap"}, {"HOME", "/tmp/h"}, {"RECORD", "a b=c"}};
    env.set("XDG_DATA_HOME", "/tmp/x").unset("HOME");
    std::vector<std::string> seen = seenBy(env);
    for (const char* entry : {"TAPE=/tmp/t.tap", "RECORD=a b=c", "XDG_DATA_HOME=/tmp/x"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), entry), seen.end()) << entry;
    for (const std::string& entry : seen) EXPECT_FALSE(entry.starts_with("HOME=")) << entry;
}

TEST(Environment, TheKitsVariablesAreTapeHomeAndEveryXdgAndKovranexName) {
    for (const char* name : {"TAPE", "HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "KOVRANEX_DRIVES", "KOVRANEX_RSH"})
        EXPECT_TRUE(isKitVariable(name)) << name;
    for (const char* name : {"PATH", "TAPES", "HOMEDIR", "TERM", "LC_ALL", "XDG", "MY_KOVRANEX_X"})
        EXPECT_FALSE(isKitVariable(name)) << name;
}

// This binary's main gave the process a private home before any test ran.
TEST(PrivateHome, TheTestProcessHasOnlyItsPrivateHomeOfTheKitsVariables) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    std::filesystem::path root = std::filesystem::path(home).parent_path();
    EXPECT_TRUE(std::filesystem::is_directory(home));
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_STRNE(home, user->pw_dir);
    for (char** e = environ; *e; ++e) {
        std::string entry = *e, name = entry.substr(0, entry.find('='));
        if (!isKitVariable(name)) continue;
        EXPECT_TRUE(name == "HOME" || name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME" ||
                    name == "XDG_STATE_HOME" || name == "XDG_CACHE_HOME")
            << entry;
        EXPECT_EQ(std::filesystem::path(entry.substr(name.size() + 1)).parent_path(), root) << entry;
    }
}

TEST(PrivateHome, GoesWithItsObjectAndPutsTheEnvironmentBack) {
    ProcessVariable tape("TAPE", "/dev/nst0");
    const std::string home = std::getenv("HOME");
    std::string made;
    {
        PrivateHome inner;
        made = inner.path();
        EXPECT_EQ(std::getenv("TAPE"), nullptr);
        EXPECT_EQ(std::string(std::getenv("HOME")), made + "/home");
        EXPECT_EQ(std::string(std::getenv("XDG_STATE_HOME")), made + "/state");
        EXPECT_TRUE(std::filesystem::is_directory(made + "/state"));
    }
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_STREQ(std::getenv("TAPE"), "/dev/nst0");
    EXPECT_EQ(std::string(std::getenv("HOME")), home);
}

// A child of fork that calls exit() runs the static destructors, the main's
// private home among them: the parent's directory must stay.
TEST(PrivateHome, AForkedChildThatExitsLeavesItInPlace) {
    const std::string home = std::getenv("HOME");
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) std::exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(std::filesystem::is_directory(home));
}

}  // namespace
}  // namespace testsupport
