// TAR.EXE under a file size limit (ulimit -f), which once killed it: a
// create says so and cuts the image back to its last whole record, the
// archives before it as they were; an extract names the file that does not
// fit, never leaves part of a file under its name, and gives the directory
// above it its mode all the same.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <set>

#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

class FileSizeLimit : public TarTest {
protected:
    void SetUp() override {
        TarTest::SetUp();
        makeDirs(home + "/t/d");
        writeFile(home + "/t/d/big", std::string(300000, 'b'));
        writeFile(home + "/t/d/small", "small\n");
        chmod((home + "/t/d").c_str(), 0750);
    }
    std::map<std::string, std::string> limitedEnv() const {
        std::map<std::string, std::string> all = env();
        all["XDG_STATE_HOME"] = root + "/state";
        all["XDG_CONFIG_HOME"] = root + "/config";
        return all;
    }
    // TAR.EXE with args in cwd, under a file size limit of kib KiB.
    Outcome limited(long kib, const std::string& args, const std::string& cwd) {
        std::vector<std::string> words = {"-c", "ulimit -f " + std::to_string(kib) + " && exec \"$0\" \"$@\"", TAR_EXE};
        for (const std::string& w : splitWords(args)) words.push_back(w);
        return runIn(cwd, "/bin/sh", words, limitedEnv());
    }
};

TEST_F(FileSizeLimit, ACreateThatDoesNotFitIsCutBackAndSaid) {
    ASSERT_EQ(tar("-c C:/t").rc, 0);
    const std::string before = readFile(tape);
    const long kib = static_cast<long>(before.size()) / 1024 + 100;
    Outcome cut = limited(kib, "-c C:/t", home);
    EXPECT_EQ(cut.rc, 2) << cut.err;
    EXPECT_NE(cut.err.find("TAR.EXE: cannot write the tape image: File too large"), std::string::npos) << cut.err;
    EXPECT_EQ(cut.out.find("Archived"), std::string::npos) << cut.out;
    const std::string after = readFile(tape);
    EXPECT_LE(after.size(), static_cast<size_t>(kib) * 1024);
    EXPECT_EQ(after.substr(0, before.size()), before) << "the archive before it is as it was";
    // The image ends on a whole record: nothing cut short, nothing damaged.
    Outcome inq = tapeExe("INQ");
    EXPECT_EQ(inq.rc, 0) << inq.err;
    EXPECT_EQ(inq.err, "");
    Outcome listed = gnuTar({"-tf", tapeFileAsArchive(0, "first.tar")}, root);
    EXPECT_EQ(listed.rc, 0) << listed.err;
    EXPECT_NE(listed.out.find("t/d/big"), std::string::npos) << listed.out;
}

TEST_F(FileSizeLimit, AnExtractLeavesNoPartOfAFileAndSetsTheDirectoryMode) {
    ASSERT_EQ(tar("-c C:/t").rc, 0);
    const std::string dest = data + "/dest";
    makeDirs(dest + "/t/d");
    // Every name made in the directory, as it is made.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (dest + "/t/d").c_str(), IN_CREATE | IN_MOVED_TO), 0);

    Outcome x = limited(100, "-x", dest);
    EXPECT_EQ(x.rc, 1) << x.err;
    EXPECT_NE(x.err.find("TAR.EXE: t/d/big: cannot write it: File too large"), std::string::npos) << x.err;
    EXPECT_NE(x.out.find("Restored 3 of 4 files"), std::string::npos) << x.out;
    EXPECT_EQ(readFile(dest + "/t/d/small"), "small\n");
    EXPECT_NE(access((dest + "/t/d/big").c_str(), F_OK), 0) << "no part of it under its name";
    struct stat st;
    ASSERT_EQ(stat((dest + "/t/d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    std::set<std::string> appeared;  // names made or renamed to
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            std::string name = event->len ? event->name : "";
            appeared.insert(name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    // A file gets its name only once whole (linked or renamed into place);
    // any temporary name it had is gone.
    std::set<std::string> named;
    for (const std::string& name : appeared)
        if (name[0] != '.') named.insert(name);
    EXPECT_EQ(named, std::set<std::string>{"small"});
    for (const std::string& name : appeared) {
        if (name[0] != '.') continue;
        EXPECT_NE(access((dest + "/t/d/" + name).c_str(), F_OK), 0) << name << " left behind";
    }
}

}  // namespace
}  // namespace tartest
