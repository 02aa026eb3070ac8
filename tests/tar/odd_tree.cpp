// The odd tree.
#include "tests/tar/odd_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "tests/tar/tar_fixture.h"

namespace tartest {

// At 130 bytes this is past the 100 of a tar header's name field, but ustar can still split it at
// a slash into prefix and name.
std::string longPath() { return "long/" + std::string(60, 'd') + "/" + std::string(60, 'f') + ".txt"; }

// 315 bytes, more than ustar's prefix and name fields hold together, while each single name stays
// short.
std::string veryLongPath() {
    return "deep/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c') + "/end.txt";
}

void makeOddTree(const std::string& dir) {
    makeDirs(dir + "/with blanks");
    writeFile(dir + "/with blanks/a file.txt", "blank-named\n");
    // The literal breaks before the e because a hex escape takes in every hex digit that follows,
    // so \x9fe would be read as one character.
    makeDirs(dir +
             "/gr\xc3\xb6\xc3\x9f"
             "e");
    writeFile(dir +
                  "/gr\xc3\xb6\xc3\x9f"
                  "e/\xe6\x97\xa5\xe6\x9c\xac.txt",
              "utf-8 named\n", 0600);
    std::string lp = dir + "/" + longPath();
    makeDirs(lp.substr(0, lp.rfind('/')));
    writeFile(lp, "long\n");
    std::string vlp = dir + "/" + veryLongPath();
    makeDirs(vlp.substr(0, vlp.rfind('/')));
    writeFile(vlp, "very long\n", 0640);
    // symlink, link and mkfifo refuse a name that exists, so dir must not hold these yet; a failed
    // ASSERT leaves only this function, not the caller.
    ASSERT_EQ(symlink("with blanks/a file.txt", (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere/at all", (dir + "/dangling").c_str()), 0);
    writeFile(dir + "/hard1", "two names\n");
    ASSERT_EQ(link((dir + "/hard1").c_str(), (dir + "/hard2").c_str()), 0);
    makeDirs(dir + "/empty");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    int fd = open((dir + "/sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, "start", 5, 0), 5);
    // Only 11 bytes are written to a 4 MiB file; the rest is holes where the file system has them.
    EXPECT_EQ(pwrite(fd, "middle", 6, 2 << 20), 6);
    EXPECT_EQ(ftruncate(fd, 4 << 20), 0);
    EXPECT_EQ(close(fd), 0);
    writeFile(dir + "/tagged.txt", "with an attribute\n");
    setxattr((dir + "/tagged.txt").c_str(), "user.kovranex", "blue", 4, 0);
    writeFile(dir + "/.profile", "dot file\n");
    writeFile(dir + "/exec.sh", "#!/bin/sh\n", 0755);
}

}  // namespace tartest
