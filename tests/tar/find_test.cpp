// TAR.EXE --find from the tape directory files alone: every copy of a name
// on every tape they know, newest archive first, with the tape and the
// size, and each tape said after them.
#include <algorithm>

#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

// The file lines of a directory with WRITTEN set, in their order, to the
// moments given.
std::string datedAt(const std::string& text, std::vector<long> moments) {
    std::string out;
    size_t next = 0;
    for (const std::string& line : lines(text)) {
        std::vector<std::string> w = splitWords(line);
        if (!w.empty() && w[0] == "file" && next < moments.size()) {
            w[8] = std::to_string(moments[next++]);
            std::string joined;
            for (const std::string& word : w) joined += (joined.empty() ? "" : " ") + word;
            out += joined + "\n";
        } else {
            out += line + "\n";
        }
    }
    return out;
}

TEST_F(TarTest, FindListsEveryCopyOnEveryTapeNewestFirst) {
    const std::string second = root + "/second.tap";
    writeFile(second, "");
    makeDirs(home + "/w");
    auto create = [&](const std::string& tapeImage, const std::string& directory, size_t size) {
        writeFile(home + "/w/x.txt", std::string(size, 'x'));
        writeFile(home + "/w/only-" + std::to_string(size), "");
        Outcome r = tar("-c -D C:\\" + directory + " C:\\w", "", {{"TAPE", tapeImage}});
        ASSERT_EQ(r.rc, 0) << r.err;
    };
    create(tape, "ONE.DIR", 100);    // the first tape, then
    create(second, "ONE.DIR", 200);  // the second, in one directory file;
    create(tape, "TWO.DIR", 300);    // the first again, in another
    // A day after each other, as they were made.
    writeFile(home + "/ONE.DIR", datedAt(readFile(home + "/ONE.DIR"), {1700000000, 1700086400}));
    writeFile(home + "/TWO.DIR", datedAt(readFile(home + "/TWO.DIR"), {1700172800}));
    Outcome found = tar("--find -D C:\\ONE.DIR -D C:\\TWO.DIR C:\\w\\x.txt");
    ASSERT_EQ(found.rc, 0) << found.err;
    std::vector<std::string> out = lines(found.out);
    ASSERT_EQ(out.size(), 6u) << found.out;
    const struct {
        const char* date;
        const char* place;
        const char* size;
    } copies[] = {{"2023-11-16 22:13", "file 1", "300"},
                  {"2023-11-15 22:13", "file 0", "200"},
                  {"2023-11-14 22:13", "file 0", "100"}};
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::string> w = splitWords(out[i]);
        ASSERT_EQ(w.size(), 8u) << out[i];
        EXPECT_EQ(w[0] + " " + w[1], copies[i].date) << out[i];
        EXPECT_EQ(w[4] + " " + w[5], copies[i].place) << out[i];
        EXPECT_EQ(w[6], copies[i].size) << out[i];
        EXPECT_EQ(w[7], "w/x.txt") << out[i];
    }
    // The first and last copies are on one tape, the middle one on another.
    EXPECT_EQ(splitWords(out[0])[3], splitWords(out[2])[3]);
    EXPECT_NE(splitWords(out[0])[3], splitWords(out[1])[3]);
    // Then each tape, with its TAPE and the directory file it is known from.
    for (size_t i = 3; i < out.size(); ++i) EXPECT_EQ(out[i].rfind("tape ", 0), 0u) << out[i];
    EXPECT_NE(found.out.find(second + " (C:\\ONE.DIR), 1 archive written 2023-11-15 22:13"), std::string::npos)
        << found.out;
    EXPECT_NE(found.out.find(tape + " (C:\\TWO.DIR), 1 archive written 2023-11-16 22:13"), std::string::npos)
        << found.out;

    Outcome missing = tar("--find -D C:\\ONE.DIR C:\\w\\nowhere C:\\w\\only-200");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.err.find("C:\\w\\nowhere: not in the tape directories"), std::string::npos) << missing.err;
    EXPECT_NE(missing.out.find("w/only-200"), std::string::npos) << missing.out;
}

}  // namespace
}  // namespace tartest
