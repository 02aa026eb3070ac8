// TAPE.EXE and TAR.EXE on a tape image of another host, TAPE=backup:PATH
// through the stand-in remote shell, run beside the same runs on a local
// image: the same output and exit codes, the same bytes on the image, the
// same files restored; and the remote name's errors.
#include <unistd.h>

#include <regex>

#include "tests/tar/odd_tree.h"
#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

class RemotePrograms : public TarTest {
protected:
    std::string remoteImage;  // on "the host": a file of its own here
    std::string remoteTape;   // TAPE for it

    void SetUp() override {
        TarTest::SetUp();
        remoteImage = root + "/host/remote.tap";
        makeDirs(root + "/host");
        remoteTape = "backup:" + remoteImage;
        writeFile(remoteImage, "");
    }

    std::map<std::string, std::string> remoteEnv(const std::string& tapeName) const {
        std::map<std::string, std::string> e = env();
        e["TAPE"] = tapeName;
        e["KOVRANEX_RSH"] = RSH_STANDIN;
        e["XDG_STATE_HOME"] = root + "/state";
        return e;
    }
    Outcome remote(const char* program, const std::string& args, const std::string& cwd = "") {
        return runIn(cwd.empty() ? home : cwd, program, splitWords(args), remoteEnv(remoteTape));
    }
    Outcome local(const char* program, const std::string& args, const std::string& cwd = "") {
        return runIn(cwd.empty() ? home : cwd, program, splitWords(args), env());
    }

    // The remote run's words with the remote tape named as the local one,
    // and times that differ from run to run left out.
    std::string same(std::string text) const {
        for (size_t at; (at = text.find(remoteTape)) != std::string::npos;) text.replace(at, remoteTape.size(), tape);
        // Times differ between runs, and a rate is shown only for a run that took long enough.
        return std::regex_replace(text, std::regex(" in [0-9.]+ s( \\([^)]*/s\\))?"), " in T s");
    }
    void expectSame(const Outcome& there, const Outcome& here, const std::string& what) {
        EXPECT_EQ(there.rc, here.rc) << what << "\n" << there.err;
        EXPECT_EQ(same(there.out), same(here.out)) << what;
        EXPECT_EQ(same(there.err), same(here.err)) << what;
    }
};

TEST_F(RemotePrograms, TarRunsAsOnALocalImage) {
    makeOddTree(home + "/tree");
    makeDirs(home + "/more");
    writeFile(home + "/more/notes.txt", "second archive\n");
    const struct {
        const char* args;
        bool inData;  // run in D: (extraction), else in C:
    } steps[] = {
        {"-c -p C:/tree", false}, {"-c C:/more", false}, {"-t -p", false},
        {"-t -v -R", false},      {"-d -p", false},      {"-x -p", true},
    };
    std::string extractedHere;
    for (const auto& step : steps) {
        Outcome here = local(TAR_EXE, step.args, step.inData ? data : "");
        if (step.inData) {
            extractedHere = describeTree(data);
            std::string clear = "rm -rf '" + data + "' && mkdir '" + data + "'";
            ASSERT_EQ(system(clear.c_str()), 0);
        }
        Outcome there = remote(TAR_EXE, step.args, step.inData ? data : "");
        expectSame(there, here, step.args);
        EXPECT_EQ(readFile(remoteImage), readFile(tape)) << step.args;
    }
    EXPECT_EQ(describeTree(data), extractedHere);
}

// Two writers at once on one image, one here and one through the server,
// or both through the server by two names: the second waits for the
// first, and the image holds both archives whole.
TEST_F(RemotePrograms, TwoWritersByTwoWaysAtOnceWriteOneAfterTheOther) {
    makeDirs(home + "/big");
    writeFile(home + "/big/f", std::string(32 << 20, 'b'));
    makeDirs(home + "/small");
    writeFile(home + "/small/s", "small\n");
    ASSERT_EQ(symlink("remote.tap", (root + "/host/link.tap").c_str()), 0);
    std::map<std::string, std::string> both = remoteEnv(remoteTape);
    both["KOVRANEX_TAPE_WAIT_MS"] = "60000";
    const char* script =
        "TAPE=\"$1\" \"$0\" -c C:/big & big=$!; TAPE=\"$2\" \"$0\" -c C:/small; small=$?; "
        "wait $big; echo \"rc $? $small\"";
    const std::pair<std::string, std::string> ways[] = {
        {remoteImage, remoteTape}, {remoteTape, remoteImage}, {remoteTape, "backup:" + root + "/host/link.tap"}};
    for (const auto& [first, second] : ways) {
        SCOPED_TRACE(first + " and " + second);
        writeFile(remoteImage, "");
        Outcome r = runIn(home, "/bin/sh", {"-c", script, TAR_EXE, first, second}, both);
        EXPECT_NE(r.out.find("rc 0 0\n"), std::string::npos) << r.out << r.err;
        std::vector<std::string> files = tapeFiles(remoteImage);
        ASSERT_EQ(files.size(), 2u);
        std::string members;
        for (size_t i = 0; i < files.size(); ++i) {
            std::string archive = root + "/file" + std::to_string(i) + ".tar";
            writeFile(archive, files[i]);
            Outcome listed = gnuTar({"-tf", archive}, root);
            EXPECT_EQ(listed.rc, 0) << listed.err;
            members += listed.out;
        }
        EXPECT_NE(members.find("big/f\n"), std::string::npos) << members;
        EXPECT_NE(members.find("small/s\n"), std::string::npos) << members;
    }
}

TEST_F(RemotePrograms, TapeWordsRunAsOnALocalImage) {
    makeDirs(home + "/a");
    writeFile(home + "/a/x", "x\n");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(local(TAR_EXE, "-c C:/a").rc, 0);
        ASSERT_EQ(remote(TAR_EXE, "-c C:/a").rc, 0);
    }
    for (const char* word : {"INQ", "REW", "FILE 2", "TELL", "BLOCK -1", "FILE -1", "END", "TELL", "FILE -2", "MARK",
                             "INQ", "ERASE", "INQ", "UNLOAD", "TELL", "LOAD"})
        expectSame(remote(TAPE_EXE, word), local(TAPE_EXE, word), word);
    EXPECT_EQ(readFile(remoteImage), readFile(tape));
}

TEST_F(RemotePrograms, BadRemoteNamesAndShellsAreClearErrors) {
    const struct {
        std::string tape;
        std::string rsh;
        const char* said;
    } cases[] = {
        {"-oProxyCommand=x:/t.tap", RSH_STANDIN, "may not begin with '-'"},
        {"backup:", RSH_STANDIN, "no path after the colon in backup:"},
        {"backup:/t.tap", "/nonexistent/rsh", "cannot start the remote shell /nonexistent/rsh for backup"},
        {"backup:/t.tap", "false", "cannot reach the tape server on backup (false: exit status 1)"},
        {"backup:" + root + "/nowhere/t.tap", RSH_STANDIN, "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> e = remoteEnv(c.tape);
        e["KOVRANEX_RSH"] = c.rsh;
        Outcome run = runIn(home, TAPE_EXE, {"TELL"}, e);
        EXPECT_EQ(run.rc, 1) << c.tape;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.tape << ": " << run.err;
    }
}

}  // namespace
}  // namespace tartest
