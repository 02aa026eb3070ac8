// What the work on several threads could break, each once: a restore whose
// writers run while the tape is read on (the latest copy of a name wins, a
// hard link to a file restored in the same run, a directory's time set
// after its contents, a member refused by the safety rules among many); a
// create whose readers read ahead (a file that changes while read is still
// named; a signal leaves an archive the peers read); and -z made on every
// core, read by gzip, GNU tar and bsdtar.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/support/program.h"
#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

class Parallelism : public TarTest {
protected:
    // count small files f000... in dir, each holding its own name.
    void smallFiles(const std::string& dir, int count) {
        makeDirs(dir);
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d", i);
            writeFile(dir + "/" + name, std::string(name) + "\n");
        }
    }
};

TEST_F(Parallelism, ARestoreKeepsTheTapesOrderWhereItMatters) {
    // Copies of one name in archives one after the other, the older ones
    // large (slow to write) and the latest small, so that writers left to
    // themselves would finish them out of order.
    makeDirs(home + "/t");
    for (char copy : {'1', '2', '3', '4'}) {
        writeFile(home + "/t/a.txt", std::string(1 << 20, copy));
        ASSERT_EQ(tar("-c C:/t").rc, 0);
    }
    writeFile(home + "/t/a.txt", "latest\n");
    // A hard link to it, restored in the same run; a directory of many
    // files whose time is set before them.
    ASSERT_EQ(link((home + "/t/a.txt").c_str(), (home + "/t/link").c_str()), 0);
    smallFiles(home + "/t/d", 300);
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (home + "/t/d").c_str(), old, 0), 0);
    ASSERT_EQ(tar("-c C:/t").rc, 0);

    Outcome x = tar("-x", data);
    ASSERT_EQ(x.rc, 0) << x.err;
    EXPECT_NE(x.out.find("Restored 312 files from 5 archives"), std::string::npos) << x.out;
    EXPECT_EQ(readFile(data + "/t/a.txt"), "latest\n");
    struct stat file, linked, dir;
    ASSERT_EQ(stat((data + "/t/a.txt").c_str(), &file), 0);
    ASSERT_EQ(stat((data + "/t/link").c_str(), &linked), 0);
    EXPECT_EQ(file.st_ino, linked.st_ino);
    ASSERT_EQ(stat((data + "/t/d").c_str(), &dir), 0);
    EXPECT_EQ(dir.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(describeTree(data + "/t"), describeTree(home + "/t"));
}

// An archive of 200 files, a symbolic link to outside, a file through it,
// 200 more files and a name that climbs out.
std::string plantedArchive(const std::string& outside) {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    std::vector<char> buffer(4 << 20);
    size_t used = 0;
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    auto add = [&](const std::string& name, mode_t type, const std::string& data) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, type);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, 1700000000, 0);
        if (type == AE_IFLNK) archive_entry_set_symlink(e, data.c_str());
        if (type == AE_IFREG) archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_write_header(a, e);
        if (type == AE_IFREG) archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    };
    for (int i = 0; i < 400; ++i) {
        if (i == 200) {
            add("out", AE_IFLNK, outside);
            add("out/planted", AE_IFREG, "planted\n");
        }
        const std::string number = std::to_string(i);
        add(std::string("f").append(number), AE_IFREG, std::string("file ").append(number).append("\n"));
    }
    add("../escape", AE_IFREG, "escaped\n");
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

TEST_F(Parallelism, AMemberRefusedAmongManyIsNamedAndTheRestRestored) {
    const std::string outside = root + "/outside";
    makeDirs(outside);
    writeImage(tape, {plantedArchive(outside)});
    const std::string dest = data + "/dest";
    makeDirs(dest);
    Outcome x = tar("-x", dest);
    EXPECT_EQ(x.rc, 1) << x.err;
    EXPECT_NE(x.err.find("TAR.EXE: out/planted: refused: the symbolic link out lies in its path"), std::string::npos)
        << x.err;
    EXPECT_NE(x.err.find("TAR.EXE: ../escape: refused"), std::string::npos) << x.err;
    EXPECT_NE(x.out.find("Restored 401 of 403 files"), std::string::npos) << x.out;
    EXPECT_EQ(describeTree(outside), "");
    EXPECT_NE(access((data + "/escape").c_str(), F_OK), 0);
    for (int i = 0; i < 400; ++i) {
        const std::string number = std::to_string(i);
        ASSERT_EQ(readFile(dest + "/f" + number), std::string("file ").append(number).append("\n")) << i;
    }
}

TEST_F(Parallelism, AFileThatChangesWhileReadAheadIsStillNamed) {
    // Among many small files, so that the readers reach it well before
    // the walk does.
    smallFiles(home + "/t", 500);
    Outcome created = tarWhileGrowing("-c C:/t", home + "/t/growing.log", 32 << 20);
    EXPECT_EQ(created.rc, 1) << created.err;
    EXPECT_NE(created.err.find("TAR.EXE: t/growing.log: changed while it was read"), std::string::npos) << created.err;
    Outcome listed = gnuTar({"-tf", tapeFileAsArchive(0, "changed.tar")}, root);
    EXPECT_EQ(listed.rc, 0) << listed.err;
    EXPECT_EQ(lines(listed.out).size(), 502u);
}

TEST_F(Parallelism, ASignalEndsTheArchiveWhereThePeersReadIt) {
    smallFiles(home + "/t", 50);
    writeFile(home + "/t/big.bin", std::string(96 << 20, 'b'));
    testsupport::Command command;
    command.program = TAR_EXE;
    command.args = {"-c", "C:/t"};
    command.cwd = home;
    // With the records queued for a tape writer of their own, as on a drive.
    std::map<std::string, std::string> queued = env();
    queued["KOVRANEX_TAPE_QUEUE"] = std::to_string(16 << 20);
    command.env = queued;
    testsupport::Process create(command);
    ASSERT_TRUE(create.started()) << create.failure();
    struct stat st {};
    for (int i = 0; i < 20000 && (stat(tape.c_str(), &st) != 0 || st.st_size < (4 << 20)); ++i) usleep(1000);
    ASSERT_GE(st.st_size, 4 << 20) << "the create did not get going";
    kill(create.pid(), SIGINT);
    testsupport::Finished stopped = create.wait();
    EXPECT_EQ(stopped.exitCode(), 2) << stopped.err;
    EXPECT_NE(stopped.err.find("TAR.EXE: interrupted: the archive ends after "), std::string::npos) << stopped.err;
    // A whole archive, its end blocks and its mark on the tape.
    ASSERT_EQ(tapeFiles(tape).size(), 1u);
    Outcome listed = gnuTar({"-tf", tapeFileAsArchive(0, "stopped.tar")}, root);
    EXPECT_EQ(listed.rc, 0) << listed.err;
    EXPECT_NE(listed.out.find("t/"), std::string::npos) << listed.out;
    Outcome inq = tapeExe("INQ");
    EXPECT_EQ(inq.rc, 0) << inq.err;
    EXPECT_EQ(tar("-c C:/t/f000").rc, 0);
    EXPECT_EQ(tapeFiles(tape).size(), 2u);
}

TEST_F(Parallelism, CompressionOnEveryCoreIsReadByThePeers) {
    // Text over many of the compressor's blocks, and small files.
    makeDirs(home + "/t");
    std::string text;
    for (int i = 0; text.size() < (3 << 20); ++i) text += "line " + std::to_string(i * 7919 % 10007) + " of text\n";
    writeFile(home + "/t/text.txt", text);
    smallFiles(home + "/t/small", 100);
    // Queued for a tape writer of its own too, which a compressed stream
    // waits for at the end of each member.
    ASSERT_EQ(tar("-c -z C:/t", "", {{"KOVRANEX_TAPE_QUEUE", std::to_string(16 << 20)}}).rc, 0);
    const std::string tgz = tapeFileAsArchive(0, "t.tgz");
    Outcome tested = runIn(root, "/bin/gzip", {"-t", tgz}, env());
    EXPECT_EQ(tested.rc, 0) << tested.err;
    makeDirs(data + "/gnu");
    Outcome gnu = gnuTar({"-xzf", tgz}, data + "/gnu");
    EXPECT_EQ(gnu.rc, 0) << gnu.err;
    EXPECT_EQ(gnu.err, "");
    EXPECT_EQ(describeTree(data + "/gnu/t"), describeTree(home + "/t"));
    Outcome bsd = bsdtar({"-tf", tgz}, root);
    EXPECT_EQ(bsd.rc, 0) << bsd.err;
    EXPECT_EQ(lines(bsd.out).size(), 103u);
}

}  // namespace
}  // namespace tartest
