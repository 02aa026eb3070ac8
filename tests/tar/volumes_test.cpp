// Multi-volume archives on small virtual tapes: a create across three
// volumes (tape.tap, tape-2.tap, tape-3.tap), read back whole by -t, -d and
// -x, a member of the second volume restored through the tape directory,
// the next archive put after the last part, and after a label whose part
// was lost; without -M a full tape is refused, and -z with -M is refused.
#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

using Volumes = VolumesTest;

TEST_F(Volumes, AnArchiveAcrossThreeVolumesReadsBackWhole) {
    Outcome created = tar("-c -M -D C:\\TAR_TAPE.DIR C:\\big", "", small);
    ASSERT_EQ(created.rc, 0) << created.err;
    EXPECT_NE(created.out.find("Archived 13 files"), std::string::npos) << created.out;
    EXPECT_NE(created.out.find("from tape file 0 to tape file 1 of volume #3."), std::string::npos) << created.out;
    // Each later volume: its label, then its part of the archive.
    EXPECT_EQ(tapeFiles(tape).size(), 2u);
    EXPECT_EQ(tapeFiles(second).size(), 3u);
    EXPECT_EQ(tapeFiles(third).size(), 2u);

    Outcome listed = tar("-t -M", "", small);
    EXPECT_EQ(listed.rc, 0) << listed.err;
    EXPECT_EQ(lines(listed.out).size(), 14u) << listed.out;
    EXPECT_NE(listed.out.find("\nbig/f11\n"), std::string::npos) << listed.out;

    Outcome compared = tar("-d", "", small);
    EXPECT_EQ(compared.rc, 0) << compared.out << compared.err;
    EXPECT_NE(compared.out.find("Compared 13 members: no differences."), std::string::npos) << compared.out;

    Outcome extracted = tar("-x", data, small);
    EXPECT_EQ(extracted.rc, 0) << extracted.err;
    EXPECT_EQ(describeTree(data + "/big"), describeTree(home + "/big"));

    // A member the directory places on the second volume, alone.
    std::string directory = readFile(home + "/TAR_TAPE.DIR");
    size_t at = directory.find("\nmember 2 1 ");
    ASSERT_NE(at, std::string::npos) << directory;
    size_t quote = directory.find('"', at);
    std::string name = directory.substr(quote + 1, directory.find('"', quote + 1) - quote - 1);
    std::string into = root + "/one";
    makeDirs(into);
    Outcome one = tar("-x -D C:\\TAR_TAPE.DIR C:\\" + name, into, small);
    EXPECT_EQ(one.rc, 0) << one.err;
    EXPECT_EQ(readFile(into + "/" + name), readFile(home + "/" + name)) << name;
    EXPECT_EQ(describeTree(into + "/big", false).find('\n'), describeTree(into + "/big", false).size() - 1);

    // The next archive goes after the last part, on the third volume; and
    // the tape the menus name stays full without -M.
    writeFile(home + "/small.txt", "small\n");
    Outcome refused = tar("-c C:\\small.txt", "", small);
    EXPECT_EQ(refused.rc, 2);
    EXPECT_NE(refused.err.find("the tape is full: its last archive goes on on volume #2"), std::string::npos)
        << refused.err;
    Outcome next = tar("-c -M -D C:\\TAR_TAPE.DIR C:\\small.txt", "", small);
    EXPECT_EQ(next.rc, 0) << next.err;
    EXPECT_NE(next.out.find("as tape file 2 of volume #3."), std::string::npos) << next.out;
    Outcome all = tar("-t -M -D C:\\AGAIN.DIR", "", small);
    EXPECT_EQ(all.rc, 0) << all.err;
    EXPECT_NE(all.out.find("big/f11\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("Tape file 2 of volume #3:\nsmall.txt\n"), std::string::npos) << all.out;
    EXPECT_EQ(directoryPlaces(readFile(home + "/AGAIN.DIR")), directoryPlaces(readFile(home + "/TAR_TAPE.DIR")));
}

TEST_F(Volumes, CompressionCannotGoOnAnotherVolume) {
    Outcome r = tar("-c -z -M C:\\big", "", small);
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("-z cannot be used with -M"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(tape), "");
}

// Killed after the label that begins its part on the next volume, before
// a record of the part (with the label's mark written or not): the next
// create appends there, and its archive is not taken for the lost part.
TEST_F(Volumes, AnArchiveAfterALabelThatLostItsPartIsReadAsItself) {
    writeFile(home + "/small.txt", "small\n");
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked);
        for (const std::string& image : {tape, second, third}) unlink(image.c_str());
        writeFile(tape, "");
        ASSERT_EQ(tar("-c -M C:\\big", "", small).rc, 0);
        std::vector<std::string> files = tapeFiles(second);
        ASSERT_EQ(files.size(), 3u);
        writeRecords(second, {{files[0]}}, marked);
        unlink((second + ".index").c_str());
        Outcome next = tar("-c -M C:\\small.txt", "", small);
        ASSERT_EQ(next.rc, 0) << next.err;
        Outcome listed = tar("-t", "", small);
        EXPECT_EQ(listed.rc, 1) << listed.err;
        EXPECT_NE(listed.err.find("the archive goes on on volume #2, where nothing follows its label"),
                  std::string::npos)
            << listed.err;
        EXPECT_NE(listed.out.find(":\nsmall.txt\n"), std::string::npos) << listed.out;
        EXPECT_EQ(listed.out.find("small.txt"), listed.out.rfind("small.txt")) << listed.out;
        Outcome extracted = tar("-x C:\\small.txt", data, small);
        EXPECT_EQ(extracted.rc, 1) << extracted.err;
        EXPECT_EQ(readFile(data + "/small.txt"), "small\n");
    }
}

// GNU tar's volumes, each a file, and ours, each the archive's tape file
// of one image: tar -M names the next from the script it runs at the end
// of each (-F), and TAR.EXE -M takes the next image.
class GnuVolumes : public Volumes {
protected:
    std::string script;

    void SetUp() override {
        Volumes::SetUp();
        // A volume tar does not take it asks for again: the script then
        // fails, which ends tar.
        script = root + "/next-volume.sh";
        writeFile(script,
                  "#!/bin/sh\n"
                  "asked=\"" +
                      root +
                      "/asked-$TAR_VOLUME\"\n"
                      "[ -e \"$asked\" ] && exit 1\n"
                      ": > \"$asked\"\n"
                      "echo \"" +
                      root + "/v$TAR_VOLUME.tar\" >&$TAR_FD\n",
                  0755);
    }
    Outcome gnuVolumes(const std::vector<std::string>& args, const std::string& cwd) {
        for (int n = 2; n <= 4; ++n) unlink((root + "/asked-" + std::to_string(n)).c_str());
        std::vector<std::string> all = {"-M", "-F", script, "-f", root + "/v1.tar"};
        all.insert(all.end(), args.begin(), args.end());
        return gnuTar(all, cwd);
    }
};

// Also a tree under a name too long for a header, which the headers
// before a continued member's data then carry in an extended header.
TEST_F(GnuVolumes, GnuTarFollowsOurVolumes) {
    const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
    writeVolumesTree(home + "/" + deep);
    for (const std::string& tree : {std::string("big"), deep}) {
        SCOPED_TRACE(tree.size());
        for (const std::string& image : {tape, second, third}) unlink(image.c_str());
        writeFile(tape, "");
        ASSERT_EQ(tar("-c -M C:\\" + tree, "", small).rc, 0);
        // The archive's part of each volume: after the label on the later ones.
        writeFile(root + "/v1.tar", tapeFiles(tape)[0]);
        writeFile(root + "/v2.tar", tapeFiles(second)[1]);
        writeFile(root + "/v3.tar", tapeFiles(third)[1]);
        Outcome listed = gnuVolumes({"-t"}, root);
        EXPECT_EQ(listed.rc, 0) << listed.err;
        EXPECT_EQ(listed.err, "");
        EXPECT_EQ(lines(listed.out).size(), 13u) << listed.out;
        std::string into = root + "/gnu" + std::to_string(tree.size());
        makeDirs(into);
        Outcome extracted = gnuVolumes({"-x"}, into);
        EXPECT_EQ(extracted.rc, 0) << extracted.err;
        EXPECT_EQ(extracted.err, "");
        EXPECT_EQ(describeTree(into + "/" + tree), describeTree(home + "/" + tree));
        Outcome ours = tar("-d", "", small);
        EXPECT_EQ(ours.rc, 0) << ours.out << ours.err;
        EXPECT_NE(ours.out.find("Compared 13 members: no differences."), std::string::npos) << ours.out;
        // Alone, the last volume is an archive of its own, without a word:
        // the rest of the member it begins in is a file of its own.
        for (bool gnu : {true, false}) {
            Outcome alone = gnu ? gnuTar({"-tvf", root + "/v3.tar"}, root) : bsdtar({"-tvf", root + "/v3.tar"}, root);
            EXPECT_EQ(alone.rc, 0) << alone.err;
            EXPECT_EQ(alone.err, "");
            EXPECT_NE(alone.out.find(tree + "/GNUFileParts/f"), std::string::npos) << alone.out;
        }
    }
}

// Also volumes that end in a short record: GNU tar's in records of one
// block, on tapes of records of 20, where only reading tells how much of
// a skip over a volume's end was passed.
TEST_F(GnuVolumes, WeFollowGnuTarsVolumes) {
    const struct {
        const char* writes;
        size_t shortRecord;  // of the first volume's last tape record; 0: none
    } cases[] = {{"-L 240", 0}, {"-b 1 -L 237", 237 * 1024 % 10240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writes);
        std::vector<std::string> args = {"--format=posix", "-c"};
        for (const std::string& word : splitWords(c.writes)) args.push_back(word);
        args.push_back("big");
        Outcome made = gnuVolumes(args, home);
        ASSERT_EQ(made.rc, 0) << made.err;
        const std::vector<std::string> images = {tape, second, third};
        for (size_t i = 0; i < images.size(); ++i) {
            std::string part = readFile(root + "/v" + std::to_string(i + 1) + ".tar");
            ASSERT_FALSE(part.empty()) << i;
            writeImage(images[i], {part});
        }
        EXPECT_EQ(tapeFiles(tape)[0].size() % 10240, c.shortRecord);
        Outcome listed = tar("-t -M");
        EXPECT_EQ(listed.rc, 0) << listed.err;
        EXPECT_EQ(lines(listed.out).size(), 14u) << listed.out;
        Outcome compared = tar("-d -M");
        EXPECT_EQ(compared.rc, 0) << compared.out << compared.err;
        EXPECT_NE(compared.out.find("Compared 13 members: no differences."), std::string::npos) << compared.out;
        std::string into = root + "/ours" + std::to_string(c.shortRecord);
        makeDirs(into);
        Outcome extracted = tar("-x -M", into);
        EXPECT_EQ(extracted.rc, 0) << extracted.err;
        EXPECT_EQ(describeTree(into + "/big"), describeTree(home + "/big"));
        // Without -M the first volume is an archive cut off.
        Outcome alone = tar("-t");
        EXPECT_EQ(alone.rc, 1);
        EXPECT_NE(alone.err.find("tape file 0: "), std::string::npos) << alone.err;

        // Through the directory -t -M -D makes, each member alone, those its
        // volume's end cuts in two too.
        unlink((home + "/G.DIR").c_str());
        ASSERT_EQ(tar("-t -M -D C:\\G.DIR").rc, 0);
        for (int i = 0; i < 12; ++i) {
            std::string name = "big/f" + std::to_string(i);
            std::string one = into + "/one" + std::to_string(i);
            makeDirs(one);
            Outcome restored = tar("-x -M -D C:\\G.DIR C:\\" + name, one);
            EXPECT_EQ(restored.rc, 0) << name << ": " << restored.err;
            EXPECT_EQ(restored.err.find("tape directory"), std::string::npos) << restored.err;
            EXPECT_EQ(readFile(one + "/" + name), readFile(home + "/" + name)) << name;
        }
    }
}

TEST_F(Volumes, AMissingVolumeIsNamed) {
    ASSERT_EQ(tar("-c -M C:\\big", "", small).rc, 0);
    ASSERT_EQ(unlink(third.c_str()), 0);
    Outcome listed = tar("-t", "", small);
    EXPECT_EQ(listed.rc, 2);
    EXPECT_NE(listed.err.find("the archive goes on on volume #3"), std::string::npos) << listed.err;
    EXPECT_NE(listed.err.find("tape-3.tap is not there"), std::string::npos) << listed.err;
}

}  // namespace
}  // namespace tartest

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/program.h"

namespace tartest {
namespace {

// TAR.EXE on a pseudo-terminal, each answer sent once its question shows
// (waited for with a timeout); what it printed and its exit code.
Outcome onTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::string& cwd, const std::vector<std::pair<std::string, std::string>>& answers) {
    Outcome out;
    int ends[2];
    if (openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return out;
    }
    testsupport::UniqueFd masterEnd(ends[0]), slaveEnd(ends[1]);
    const int master = masterEnd.get();
    fcntl(master, F_SETFD, FD_CLOEXEC);
    testsupport::Command command;
    command.program = TAR_EXE;
    command.args = args;
    command.cwd = cwd;
    command.env = env;
    command.terminal = slaveEnd.get();
    testsupport::Process tar(command);
    slaveEnd.reset();  // the program's alone, so the master reads its end
    if (!tar.started()) {
        ADD_FAILURE() << tar.failure();
        return out;
    }
    size_t next = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (next < answers.size() && out.out.find(answers[next].first) != std::string::npos) {
            out.out.erase(0, out.out.find(answers[next].first) + answers[next].first.size());
            if (write(master, answers[next].second.data(), answers[next].second.size()) < 0) break;
            ++next;
        }
        pollfd p{master, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no question " << (next < answers.size() ? answers[next].first : "") << " in: " << out.out;
            kill(tar.pid(), SIGKILL);
            break;
        }
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // the program ended
        out.out.append(buffer, static_cast<size_t>(n));
    }
    testsupport::Finished done = tar.wait();
    out.rc = done.exited() ? done.exitCode() : 128;
    return out;
}

TEST_F(Volumes, OnATerminalEachVolumeIsAskedForAndQuittingEndsTheArchiveCleanly) {
    std::map<std::string, std::string> all = env();
    all["KOVRANEX_TAPE_CAPACITY"] = "250000";
    Outcome quit = onTerminal({"-c", "-M", "C:\\big"}, all, home, {{"Prepare volume #2 for '" + second, "q\n"}});
    // As without -M: the member being written goes on past the early
    // warning, here further than the tape reaches, and the tape file is
    // ended where the tape ends.
    EXPECT_EQ(quit.rc, 2) << quit.out;
    EXPECT_NE(quit.out.find("(no next volume: the user quit at the question for volume #2)"), std::string::npos)
        << quit.out;
    EXPECT_NE(access(second.c_str(), F_OK), 0) << "no second volume was made";
    Outcome listed = tar("-t", "", small);
    EXPECT_NE(listed.out.find("Tape file 0:\nbig/\nbig/f"), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find("tape file 0: "), std::string::npos) << listed.err;

    writeFile(tape, "");
    unlink((tape + ".state").c_str());
    Outcome made = onTerminal({"-c", "-M", "C:\\big"}, all, home,
                              {{"Prepare volume #2 for '" + second + "' and press Enter", "\n"},
                               {"Prepare volume #3 for '" + third + "' and press Enter", "\n"}});
    EXPECT_EQ(made.rc, 0) << made.out;
    EXPECT_NE(made.out.find("Archived 13 files"), std::string::npos) << made.out;
}

}  // namespace
}  // namespace tartest
