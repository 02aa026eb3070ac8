// What the archiver tests share: a temporary home (drive C:) and data
// drive (D:) with a virtual tape beside them, running TAR.EXE, TAPE.EXE and
// the peers GNU tar and bsdtar in a chosen directory, the tape files of an
// image, images made of given tape files, and a description of a tree to
// compare trees with.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tartest {

struct Outcome {
    int rc = -1;
    std::string out;
    std::string err;
};

// Runs program with args in cwd (empty: the test's own) with the variables
// of env and nothing of the kit's from the test's environment; stdin is
// /dev/null.
Outcome runIn(const std::string& cwd, const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {});

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
void makeDirs(const std::string& path);

// The data of each tape file of a SIMH image, its records joined.
std::vector<std::string> tapeFiles(const std::string& image);
// The number of records in each tape file.
std::vector<size_t> recordCounts(const std::string& image);
// Writes an image of the given tape files, each cut into records of
// recordSize bytes (the last shorter) and closed by a tape mark.
void writeImage(const std::string& image, const std::vector<std::string>& files, size_t recordSize = 10240);
// Writes an image of tape files given record by record; each is closed by
// a tape mark but the last when lastMarked is false.
void writeRecords(const std::string& image, const std::vector<std::vector<std::string>>& files, bool lastMarked = true);

// One line per entry below root, sorted: name, type, mode, size, owner,
// modification time (seconds), link target, contents digest, extended
// attributes, and which names share an inode.
std::string describeTree(const std::string& root, bool withTimes = true);
// The tape directory's text without what a list of the tape cannot know:
// the members' digests and when each archive was written (and with them
// the digests of the member lines).
std::string directoryPlaces(const std::string& text);
// Twelve files f0 to f11 of 50,000 bytes in dir, made for archives that
// fill several small volumes.
void writeVolumesTree(const std::string& dir);
// The names in directory dir but "." and "..", sorted.
std::vector<std::string> namesIn(const std::string& dir);

class TarTest : public ::testing::Test {
protected:
    std::string root;  // everything lives here
    std::string home;  // C:
    std::string data;  // D:
    std::string tape;  // the virtual tape image

    void SetUp() override;
    void TearDown() override;

    std::map<std::string, std::string> env() const;
    // TAR.EXE with the words of args (split at blanks) in cwd (default: home).
    Outcome tar(const std::string& args, const std::string& cwd = "",
                const std::map<std::string, std::string>& more = {});
    Outcome tapeExe(const std::string& args);
    Outcome gnuTar(const std::vector<std::string>& args, const std::string& cwd);
    Outcome bsdtar(const std::vector<std::string>& args, const std::string& cwd);
    // Writes the first tape file of the image to a plain archive file.
    std::string tapeFileAsArchive(size_t index, const std::string& name);
    // TAR.EXE with args while another thread keeps appending to the file
    // growing, made size bytes long first.
    Outcome tarWhileGrowing(const std::string& args, const std::string& growing, size_t size);
};

// Small virtual tapes of 250,000 bytes: the first is the tape, the next
// volumes second and third beside it; big holds writeVolumesTree's files.
class VolumesTest : public TarTest {
protected:
    std::map<std::string, std::string> small = {{"KOVRANEX_TAPE_CAPACITY", "250000"}};
    std::string second, third;

    void SetUp() override {
        TarTest::SetUp();
        second = root + "/tape-2.tap";
        third = root + "/tape-3.tap";
        writeVolumesTree(home + "/big");
    }
};

std::vector<std::string> splitWords(const std::string& text);
// The lines of text.
std::vector<std::string> lines(const std::string& text);

}  // namespace tartest
