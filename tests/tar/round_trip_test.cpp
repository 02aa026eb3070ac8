// A tree of odd names through the tape and back: create, list, compare
// (clean, then with one change), extract into an empty directory; and the
// same tape file read by GNU tar and bsdtar, and their archives read by us.
#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/tar/odd_tree.h"
#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

// Each test starts with the odd tree at home/tree, which the commands name as C:/tree. A test that
// changes the tree does so after SetUp(), on top of this state.
class RoundTrip : public TarTest {
protected:
    std::string tree;
    // What describeTree() gave before any command ran. Restored trees are held against this text
    // and not against the live tree, so files a test adds later are not expected back.
    std::string before;

    // The base class goes first, since the tree is made below the home directory it sets.
    void SetUp() override {
        TarTest::SetUp();
        tree = home + "/tree";
        makeOddTree(tree);
        before = describeTree(tree);
    }
};

TEST_F(RoundTrip, CreateListCompareExtractGiveTheTreeBack) {
    Outcome created = tar("-c -p C:/tree");
    ASSERT_EQ(created.rc, 0) << created.err;
    EXPECT_EQ(created.err, "");
    ASSERT_EQ(tapeFiles(tape).size(), 1u);

    Outcome listed = tar("-t -p");
    ASSERT_EQ(listed.rc, 0) << listed.err;
    // A newline is looked for on both sides, so the name must be a whole line of the listing and
    // not a part of a longer path. The first member has one before it too, because the "Tape file
    // 0:" line comes first.
    for (const std::string& name :
         std::vector<std::string>{"tree/with blanks/a file.txt",
                                  "tree/gr\xc3\xb6\xc3\x9f"
                                  "e/\xe6\x97\xa5\xe6\x9c\xac.txt",
                                  std::string("tree/") + longPath(), std::string("tree/") + veryLongPath(),
                                  "tree/.profile", "tree/empty/", "tree/sparse.bin", "tree/fifo"})
        EXPECT_NE(listed.out.find("\n" + name + "\n"), std::string::npos) << name << "\n" << listed.out;
    EXPECT_EQ(listed.out.rfind("Tape file 0:\n", 0), 0u) << listed.out;

    Outcome compared = tar("-d -p");
    EXPECT_EQ(compared.rc, 0) << compared.out << compared.err;
    EXPECT_NE(compared.out.find("no differences"), std::string::npos) << compared.out;

    // Relative members land below the directory the command runs in, so the tree comes back as
    // data/tree.
    Outcome extracted = tar("-x -p", data);
    ASSERT_EQ(extracted.rc, 0) << extracted.err;
    EXPECT_EQ(describeTree(data + "/tree"), before);
    struct stat sparse;
    ASSERT_EQ(stat((data + "/tree/sparse.bin").c_str(), &sparse), 0);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system. The space
    // taken must stay under a quarter of the length: a file of 1 MiB may hold less than 256 KiB on
    // the disk.
    EXPECT_LT(sparse.st_blocks * 512, sparse.st_size / 4) << "the holes were filled";
}

TEST_F(RoundTrip, OneChangedFileGivesExactlyItsDifference) {
    ASSERT_EQ(tar("-c -p C:/tree").rc, 0);
    std::string changed = tree + "/with blanks/a file.txt";
    struct stat st;
    // Taken before the write, which moves the modification time. With the size kept and both times
    // put back, the contents are the one thing left to differ, and the compare has to read the
    // data to see it.
    ASSERT_EQ(stat(changed.c_str(), &st), 0);
    writeFile(changed, "BLANK-NAMED\n");  // same size
    // utimensat() takes the access time first and the modification time second.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);

    Outcome compared = tar("-d -p");
    EXPECT_EQ(compared.rc, 1);
    std::vector<std::string> out = lines(compared.out);
    // One line for the difference and one for the count. A third would mean that the size or the
    // time was reported as well.
    ASSERT_EQ(out.size(), 2u) << compared.out;
    EXPECT_EQ(out[0], "tree/with blanks/a file.txt: contents differ");
    EXPECT_NE(out[1].find(": 1 differ."), std::string::npos) << out[1];
}

// A compare says whether the files the backup came from still match it,
// from whatever directory it is run: a relative member is looked for
// under the root of the drive its file operand names, else under the
// root the archive recorded; an extract still restores under the current
// directory.
TEST_F(RoundTrip, ACompareLooksWhereTheFilesCameFromWhereverItIsRun) {
    ASSERT_EQ(tar("-c -p C:/tree").rc, 0);
    // Empty while the loop below runs, so a compare that looked under the current directory would
    // find none of the members.
    std::string elsewhere = data + "/elsewhere";
    makeDirs(elsewhere);
    // The first form has no operand and relies on the root the archive recorded; the other two
    // name the drive, one with a directory and one with a wildcard.
    for (const char* words : {"-d -p", "-d -p C:/tree", "-d -p C:/tree/*.txt"}) {
        Outcome compared = tar(words, elsewhere);
        EXPECT_EQ(compared.rc, 0) << words << ": " << compared.out << compared.err;
        EXPECT_NE(compared.out.find("no differences"), std::string::npos) << words << ": " << compared.out;
    }
    // The file grows from 10 bytes to 17, so the size alone tells it from the copy on the tape.
    writeFile(tree + "/exec.sh", "#!/bin/sh\nexit 0\n", 0755);
    Outcome changed = tar("-d C:/tree/exec.sh", elsewhere);
    EXPECT_EQ(changed.rc, 1);
    EXPECT_NE(changed.out.find("tree/exec.sh: size differs\n"), std::string::npos) << changed.out;
    // The extract goes below the current directory and gives the 10 bytes from the tape, while the
    // longer file stays in the source tree.
    EXPECT_EQ(tar("-x C:/tree/exec.sh", elsewhere).rc, 0);
    EXPECT_EQ(readFile(elsewhere + "/tree/exec.sh"), "#!/bin/sh\n");

    // A host path is stored below / and compared there.
    writeRecords(tape, {});
    ASSERT_EQ(tar("-c " + tree + "/exec.sh").rc, 0);
    // The second form names the directory above the file, which must select the same single
    // member.
    for (const std::string& words : {std::string("-d"), "-d " + tree}) {
        Outcome host = tar(words, elsewhere);
        EXPECT_EQ(host.rc, 0) << words << ": " << host.out << host.err;
        EXPECT_NE(host.out.find("Compared 1 member: no differences."), std::string::npos) << host.out;
    }
}

TEST_F(RoundTrip, GnuTarAndBsdtarReadOurTapeFileWithoutAWord) {
    ASSERT_EQ(tar("-c -p C:/tree").rc, 0);
    std::string archive = tapeFileAsArchive(0, "ours.tar");
    struct Peer {
        const char* name;
        std::vector<std::string> list, extract;
        bool gnu;
    } peers[] = {
        {"GNU tar", {"-tvf", archive}, {"--xattrs", "--xattrs-include=*", "-xpf", archive}, true},
        {"bsdtar", {"-tvf", archive}, {"--xattrs", "-xpf", archive}, false},
    };
    for (const Peer& peer : peers) {
        std::string into = root + "/" + (peer.gnu ? "gnu" : "bsd");
        makeDirs(into);
        Outcome listed = peer.gnu ? gnuTar(peer.list, into) : bsdtar(peer.list, into);
        EXPECT_EQ(listed.rc, 0) << peer.name;
        // A tar can warn about a header it does not know and still exit with 0, so the error
        // output has to be empty as well.
        EXPECT_EQ(listed.err, "") << peer.name;
        EXPECT_NE(listed.out.find(veryLongPath()), std::string::npos) << peer.name;
        Outcome extracted = peer.gnu ? gnuTar(peer.extract, into) : bsdtar(peer.extract, into);
        EXPECT_EQ(extracted.rc, 0) << peer.name << extracted.err;
        EXPECT_EQ(extracted.err, "") << peer.name;
        EXPECT_EQ(describeTree(into + "/tree"), before) << peer.name;
    }
}

TEST_F(RoundTrip, WeReadWhatGnuTarAndBsdtarWrite) {
    struct Writer {
        const char* name;
        bool gnu;
        // With "-f -" the archive goes to standard output, and the test takes it from the
        // outcome's out.
        std::vector<std::string> args;
        bool compressed;
    } writers[] = {
        {"GNU tar, pax", true, {"--format=posix", "--xattrs", "-cf", "-", "tree"}, false},
        {"GNU tar, gnu", true, {"--format=gnu", "-cf", "-", "tree"}, false},
        {"GNU tar, gzip", true, {"--format=posix", "--xattrs", "-czf", "-", "tree"}, true},
        {"bsdtar", false, {"--xattrs", "-cf", "-", "tree"}, false},
        {"bsdtar, gzip", false, {"--xattrs", "-czf", "-", "tree"}, true},
    };
    for (const Writer& w : writers) {
        std::vector<std::string> args = w.args;
        args.insert(args.begin(), "--sparse");
        // GNU tar alone keeps --sparse: for bsdtar the word just put in front is taken off again,
        // which leaves its arguments as listed in the table.
        if (!w.gnu) args.erase(args.begin());
        Outcome made = w.gnu ? gnuTar(args, home) : bsdtar(args, home);
        ASSERT_EQ(made.rc, 0) << w.name << made.err;
        // The peer's output becomes the tape file as it stands. The commands below are the same
        // for plain and gzip archives, so the compression has to be recognised from the data.
        writeImage(tape, {made.out});
        Outcome listed = tar("-t -p");
        EXPECT_EQ(listed.rc, 0) << w.name << listed.err;
        EXPECT_NE(listed.out.find("tree/" + veryLongPath()), std::string::npos) << w.name;
        // w refers to the array element itself, so the difference of the addresses is its index:
        // the fourth writer extracts into from-3.
        std::string into = root + "/from-" + std::to_string(&w - writers);
        makeDirs(into);
        Outcome extracted = tar("-x -p", into);
        EXPECT_EQ(extracted.rc, 0) << w.name << extracted.err;
        // GNU format keeps no extended attributes.
        std::string want = before;
        if (std::string(w.name) == "GNU tar, gnu") {
            // The attribute must be in the description: if it is not found, erase() throws
            // std::out_of_range and the test fails. Only its first occurrence is removed.
            size_t at = want.find(" user.kovranex=blue");
            want.erase(at, std::string(" user.kovranex=blue").size());
        }
        EXPECT_EQ(describeTree(into + "/tree"), want) << w.name;
    }
}

// What -x says it restored, out of the members it was to restore: the
// root of the archive ("./") and a socket are not among them.
TEST_F(RoundTrip, TheRestoredCountLeavesOutTheRootAndSockets) {
    int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string sockPath = tree + "/sock";
    // Strictly less, to leave room for the closing zero. copy() does not write one; it comes from
    // the zeroed address.
    ASSERT_LT(sockPath.size(), sizeof address.sun_path);
    sockPath.copy(address.sun_path, sockPath.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the name that bind() made, so the socket is still in
    // the tree when it is archived.
    close(sock);

    struct Writer {
        const char* name;
        char which;  // 'k': TAR.EXE, 'g': GNU tar, 'b': bsdtar
        std::vector<std::string> args;
    } writers[] = {
        {"TAR.EXE", 'k', {}},
        {"GNU tar of .", 'g', {"--format=posix", "--xattrs", "--sparse", "-cf", "-", "."}},
        {"bsdtar of .", 'b', {"--xattrs", "-cf", "-", "."}},
    };
    for (const Writer& w : writers) {
        std::string dest = root + "/into-" + std::to_string(&w - writers);
        std::string into = dest;  // where the tree lands
        makeDirs(dest);
        // TAR.EXE stores the members below tree/, whereas the peers archive "." from inside the
        // tree, so that theirs land directly in dest.
        if (w.which == 'k') {
            ASSERT_EQ(tar("-c -p C:/tree").rc, 0) << w.name;
            into += "/tree";
        } else {
            Outcome made = w.which == 'g' ? gnuTar(w.args, tree) : bsdtar(w.args, tree);
            // An archive is required here but not an exit status of 0: tar formats have no entry
            // for a socket, and a writer may complain about it.
            ASSERT_FALSE(made.out.empty()) << w.name << made.err;
            writeImage(tape, {made.out});
        }
        Outcome extracted = tar("-x -p", dest);
        EXPECT_EQ(extracted.rc, 0) << w.name << extracted.err;
        std::vector<std::string> out = lines(extracted.out);
        ASSERT_FALSE(out.empty()) << w.name;
        const std::string& summary = out.back();
        EXPECT_EQ(summary.rfind("Restored ", 0), 0u) << w.name << ": " << summary;
        // A restore that falls short says "Restored 3 of 8 files". Counting the root or the socket
        // as due would bring up that " of ", so it must not stand before " from ".
        EXPECT_EQ(summary.substr(0, summary.find(" from ")).find(" of "), std::string::npos)
            << w.name << ": " << summary;
        // The description dates from before the socket was bound, so the two agree only if no
        // socket was restored.
        EXPECT_EQ(describeTree(into), before) << w.name;
    }
}

// A tree deeper than a path the kernel takes whole (PATH_MAX): each level
// reached from the one above.
constexpr int kLevels = 80;
// With its slash each level adds 61 bytes, and 80 levels make 4880, above a PATH_MAX of 4096,
// while a single name stays well within the usual limit of 255.
const std::string kLevelName(60, 'd');

// The deepest directory of the tree under root, made when make is true.
int deepest(const std::string& root, bool make) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < kLevels; ++i) {
        // The result is not looked at: a directory already there is fine, and any other failure
        // shows when openat() cannot open it.
        if (make) mkdirat(fd, kLevelName.c_str(), 0755);
        // Opened relative to the level above, so the kernel is never handed more than one name of
        // 60 bytes.
        int next = openat(fd, kLevelName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    // The caller closes it. It is -1 if the root or any level could not be opened.
    return fd;
}

// The ASSERT macros leave only this function, not the test that calls it. O_TRUNC lets a second
// call replace the text.
void writeLeaf(int dir, const std::string& text) {
    int fd = openat(dir, "leaf.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// Gives at most the first 64 bytes, and an empty string when the read fails, so a missing file can
// be told from an unreadable one.
std::string readLeaf(int dir) {
    int fd = openat(dir, "leaf.txt", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "(missing)";
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST_F(RoundTrip, APathLongerThanTheKernelTakesWholeIsArchivedComparedAndRestored) {
    makeDirs(home + "/deep");
    // Kept open until the leaf is rewritten further down, as the directory cannot be reached again
    // by one whole path.
    int dir = deepest(home + "/deep", true);
    ASSERT_GE(dir, 0);
    ASSERT_GT(kLevels * (kLevelName.size() + 1), static_cast<size_t>(PATH_MAX));
    writeLeaf(dir, "leaf\n");

    ASSERT_EQ(tar("-c C:/deep").rc, 0);
    Outcome compared = tar("-d");
    EXPECT_EQ(compared.rc, 0) << compared.out << compared.err;
    EXPECT_NE(compared.out.find("no differences"), std::string::npos) << compared.out;

    Outcome extracted = tar("-x", data);
    ASSERT_EQ(extracted.rc, 0) << extracted.err;
    // Without making directories, so a level the extract left out gives -1 instead of being filled
    // in.
    int restored = deepest(data + "/deep", false);
    ASSERT_GE(restored, 0);
    EXPECT_EQ(readLeaf(restored), "leaf\n");
    close(restored);

    // The leaf goes from 5 bytes to 14 and gets a new modification time, which accounts for the
    // two difference lines.
    writeLeaf(dir, "a longer leaf\n");
    close(dir);
    compared = tar("-d");
    EXPECT_EQ(compared.rc, 1) << compared.out << compared.err;
    std::vector<std::string> out = lines(compared.out);
    ASSERT_EQ(out.size(), 3u) << compared.out;  // size and time, then the count
    // Longer than PATH_MAX, so the message must carry the member's name uncut.
    EXPECT_TRUE(out[0].size() > PATH_MAX && out[0].find("/leaf.txt: size differs") != std::string::npos) << out[0];
    EXPECT_NE(out[2].find(": 1 differ."), std::string::npos) << out[2];
}

}  // namespace
}  // namespace tartest
