// TAR.EXE's listing on a terminal: longer than the screen it goes to
// $PAGER, else to less -FRX, else page by page under our own "--More--";
// a listing that fits, and one written to a file, is never paged.  The
// pagers are stand-ins that note how they were started and what they got.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/terminal/pty_session.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeExecutable(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    chmod(path.c_str(), 0755);
}

// A pager that notes its words and what it reads, beside itself.
const char kStandIn[] =
    "#!/bin/sh\nfor w in \"$@\"; do echo \"$w\"; done > \"$0.words\"\nexec /bin/cat > \"$0.seen\"\n";

class Listing : public testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char pattern[] = "/tmp/kvx-pager-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char* sub : {"/home/list", "/bin", "/none"}) std::filesystem::create_directories(dir + sub);
        std::ofstream(dir + "/drives") << "C: " << dir << "/home\n";
        std::ofstream(dir + "/tape.tap");
        for (int i = 0; i < 40; ++i) std::ofstream(dir + "/home/list/f" + std::to_string(100 + i)) << i;
        writeExecutable(dir + "/pager", kStandIn);
        writeExecutable(dir + "/bin/less", kStandIn);
        ASSERT_EQ(run({"-c", "C:\\list"}, {}), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // TAR.EXE's own variables, with PATH (where a less is looked for) and
    // PAGER as given.
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& more) const {
        std::map<std::string, std::string> env = {
            {"TERM", "xterm-256color"},       {"HOME", dir + "/home"},
            {"TAPE", dir + "/tape.tap"},      {"KOVRANEX_DRIVES", dir + "/drives"},
            {"XDG_DATA_HOME", dir + "/data"}, {"XDG_STATE_HOME", dir + "/state"},
            {"PATH", dir + "/none"}};
        for (const auto& [name, value] : more) env[name] = value;
        return env;
    }
    std::unique_ptr<PtySession> start(const std::vector<std::string>& words,
                                      const std::map<std::string, std::string>& more) {
        return std::make_unique<PtySession>(TAR_EXE, words, environment(more), dir + "/home");
    }
    int run(const std::vector<std::string>& words, const std::map<std::string, std::string>& more) {
        auto pty = start(words, more);
        EXPECT_TRUE(pty->waitForExit()) << pty->report("the end of TAR.EXE");
        return WEXITSTATUS(pty->exitStatus());
    }
    // The listing as TAR.EXE writes it to a file.
    std::string listing() {
        auto pty = std::make_unique<PtySession>(
            "/bin/sh", std::vector<std::string>{"-c", std::string("exec \"$0\" -t > ") + dir + "/listing", TAR_EXE},
            environment({{"PAGER", dir + "/pager"}}), dir + "/home");
        EXPECT_TRUE(pty->waitForExit()) << pty->report("the end of TAR.EXE");
        return readAll(dir + "/listing");
    }
};

TEST_F(Listing, LongerThanTheScreenItGoesToThePagerAndOnlyThen) {
    const std::string whole = listing();
    ASSERT_GT(std::count(whole.begin(), whole.end(), '\n'), 25) << whole;
    EXPECT_FALSE(std::filesystem::exists(dir + "/pager.words")) << "a listing to a file is never paged";

    const struct {
        const char* what;
        std::map<std::string, std::string> env;
        std::string pager;  // the stand-in that gets it
        std::string words;  // it is started with
    } cases[] = {
        {"PAGER", {{"PAGER", dir + "/pager"}, {"PATH", dir + "/bin"}}, dir + "/pager", ""},
        {"PAGER with words", {{"PAGER", dir + "/pager -s  -x4"}}, dir + "/pager", "-s\n-x4\n"},
        {"less where installed", {{"PATH", dir + "/bin"}}, dir + "/bin/less", "-FRX\n"},
        {"less, with an empty PAGER", {{"PAGER", ""}, {"PATH", dir + "/bin"}}, dir + "/bin/less", "-FRX\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(c.pager + ".words");
        std::filesystem::remove(c.pager + ".seen");
        auto pty = start({"-t"}, c.env);
        ASSERT_TRUE(pty->waitForExit()) << c.what << "\n" << pty->report("the end of TAR.EXE");
        EXPECT_EQ(WEXITSTATUS(pty->exitStatus()), 0) << c.what;
        EXPECT_EQ(readAll(c.pager + ".words"), c.words) << c.what;
        EXPECT_EQ(readAll(c.pager + ".seen"), whole) << c.what;
        // Its note came after the pager, not over its screen.
        EXPECT_NE(pty->output().find("41 members listed from 1 archive"), std::string::npos) << c.what;
        EXPECT_EQ(pty->output().find("f139"), std::string::npos) << c.what << ": the listing is the pager's to show";
    }

    // One that fits the screen is written as it is.
    std::filesystem::remove(dir + "/pager.words");
    auto pty = start({"-t", "C:\\list\\f10?"}, {{"PAGER", dir + "/pager"}});
    ASSERT_TRUE(pty->waitForExit()) << pty->report("the end of TAR.EXE");
    EXPECT_FALSE(std::filesystem::exists(dir + "/pager.words"));
    EXPECT_NE(pty->output().find("list/f109"), std::string::npos) << pty->report("the short listing");
}

TEST_F(Listing, WithNoPagerOurOwnPromptShowsAScreenfulAtATime) {
    const std::string whole = listing();
    auto pty = start({"-t"}, {});
    ASSERT_TRUE(pty->waitForText(24, 0, "--More--")) << pty->report("--More-- on the last row");
    // A screenful less the prompt's row: the heading and 23 names.
    EXPECT_EQ(pty->row(0).substr(0, 12), "Tape file 0:") << pty->report("the first rows");
    const size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
    const std::string lastName = whole.substr(lastLine, whole.size() - 1 - lastLine);
    EXPECT_EQ(pty->output().find(lastName), std::string::npos) << lastName;
    pty->send("\r");  // one line more
    ASSERT_TRUE(pty->waitFor([&] { return pty->row(23).find("--More--") == std::string::npos; }))
        << pty->report("the prompt taken away");
    ASSERT_TRUE(pty->waitForText(24, 0, "--More--")) << pty->report("--More-- again");
    pty->send(" ");  // the rest
    ASSERT_TRUE(pty->waitForExit()) << pty->report("the end of TAR.EXE");
    EXPECT_EQ(WEXITSTATUS(pty->exitStatus()), 0);
    EXPECT_NE(pty->output().find(lastName), std::string::npos) << lastName;

    // q ends the listing there, as an interrupt does.
    auto quit = start({"-t"}, {});
    ASSERT_TRUE(quit->waitForText(24, 0, "--More--")) << quit->report("--More--");
    quit->send("q");
    ASSERT_TRUE(quit->waitForExit()) << quit->report("the end of TAR.EXE");
    EXPECT_EQ(WEXITSTATUS(quit->exitStatus()), 2);
    EXPECT_NE(quit->output().find("interrupted"), std::string::npos);
    EXPECT_LT(quit->output().size(), whole.size() + 200);
}

}  // namespace
