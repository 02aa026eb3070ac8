// Extraction never writes outside the destination: names with "..", an
// absolute name without -P, a symbolic link followed by a member through
// it, hard links to outside, and a link already on the disk where a file
// goes.  Each refusal is named and the exit code is 1.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

struct Member {
    const char* name;
    mode_t type;
    const char* data;  // contents, or the link target
};

// A ustar archive of the members, made with libarchive.
std::string craft(const std::vector<Member>& members) {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    std::vector<char> buffer(1 << 20);
    size_t used = 0;
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, 1700000000, 0);
        if (m.type == AE_IFREG) {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, static_cast<la_int64_t>(strlen(m.data)));
        } else if (m.type == AE_IFLNK) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.data);
        } else {  // a hard link
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, m.data);
        }
        archive_write_header(a, e);
        if (m.type == AE_IFREG) archive_write_data(a, m.data, strlen(m.data));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

constexpr mode_t kHardLink = 1;

// A pax archive of devices and a FIFO, each open to every user.
std::string devicesArchive() {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    std::vector<char> buffer(1 << 16);
    size_t used = 0;
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    const struct {
        const char* name;
        mode_t type;
        dev_t rdev;
    } nodes[] = {{"d/", AE_IFDIR, 0},
                 {"d/mem", AE_IFCHR, makedev(1, 1)},
                 {"d/loop", AE_IFBLK, makedev(7, 0)},
                 {"d/fifo", AE_IFIFO, 0}};
    for (const auto& n : nodes) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, n.name);
        archive_entry_set_filetype(e, n.type);
        archive_entry_set_perm(e, n.type == AE_IFDIR ? 0755 : 0666);
        archive_entry_set_rdev(e, n.rdev);
        archive_entry_set_mtime(e, 1700000000, 0);
        archive_write_header(a, e);
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

class Safety : public TarTest {};

// Restored by root, an archive's devices are made as they are: each one is
// named in the summary, so that it is seen.
TEST_F(Safety, EachDeviceNodeMadeIsNamedInTheSummary) {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
    std::string probe = data + "/probe";
    if (mknod(probe.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "no device nodes can be made here";
    unlink(probe.c_str());
    writeImage(tape, {devicesArchive()});
    std::string dest = data + "/dest";
    makeDirs(dest);
    Outcome x = tar("-x", dest);
    EXPECT_EQ(x.rc, 0) << x.err;
    EXPECT_NE(x.out.find("Restored 4 files from 1 archive: "), std::string::npos) << x.out;
    EXPECT_NE(x.out.find("; 2 device nodes among them: d/mem, d/loop.\n"), std::string::npos) << x.out;
    struct stat st;
    ASSERT_EQ(lstat((dest + "/d/mem").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST_F(Safety, NothingLandsOutsideTheDestination) {
    std::string dest = data + "/dest";
    std::string outside = data + "/outside";
    makeDirs(dest);
    makeDirs(outside);
    writeFile(outside + "/secret", "secret\n");
    std::string before = describeTree(data);
    // Already on the disk: a link where the archive puts a file.
    ASSERT_EQ(symlink((outside + "/secret").c_str(), (dest + "/victim").c_str()), 0);
    writeImage(tape, {craft({
                         {"../escape.txt", AE_IFREG, "out\n"},
                         {"sub/../../escape2.txt", AE_IFREG, "out\n"},
                         {"/abs/inside.txt", AE_IFREG, "in\n"},
                         {"link", AE_IFLNK, outside.c_str()},
                         {"link/through.txt", AE_IFREG, "through\n"},
                         {"up", kHardLink, "../outside/secret"},
                         {"rooted", kHardLink, (outside + "/secret").c_str()},
                         {"victim", AE_IFREG, "replaced\n"},
                     })});
    Outcome x = tar("-x", dest);
    EXPECT_EQ(x.rc, 1) << x.err;
    for (const char* refused : {"../escape.txt: refused", "sub/../../escape2.txt: refused",
                                "link/through.txt: refused: the symbolic link link lies in its path", "up: refused",
                                "rooted: cannot link to"})
        EXPECT_NE(x.err.find(std::string("TAR.EXE: ") + refused), std::string::npos) << refused << "\n" << x.err;
    // Said once for all absolute names.
    EXPECT_EQ(x.err.find("leading \"/\""), x.err.rfind("leading \"/\"")) << x.err;
    EXPECT_NE(x.err.find("leading \"/\""), std::string::npos) << x.err;

    EXPECT_NE(x.out.find("Restored 3 of 8 files"), std::string::npos) << x.out;
    EXPECT_EQ(readFile(dest + "/abs/inside.txt"), "in\n");
    EXPECT_EQ(readFile(dest + "/victim"), "replaced\n");
    struct stat st;
    ASSERT_EQ(lstat((dest + "/victim").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(outside + "/secret"), "secret\n");
    EXPECT_NE(access((data + "/escape.txt").c_str(), F_OK), 0);
    EXPECT_NE(access((data + "/escape2.txt").c_str(), F_OK), 0);
    EXPECT_NE(access((outside + "/through.txt").c_str(), F_OK), 0);
    // Outside the destination, the tree is as it was.
    std::string after = describeTree(data);
    std::string outsideBefore = before.substr(before.find("outside"));
    EXPECT_NE(after.find(outsideBefore), std::string::npos) << after;
}

}  // namespace
}  // namespace tartest
