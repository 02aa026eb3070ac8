// Damage among good archives: a tape file whose archive breaks off (cut in
// a member's data, or between members, where its end blocks are missing)
// or that holds no tar archive, between two good ones, is named with where
// and what was lost, and -t, -d, -x and -t -D read the rest, exit status 1;
// the same across volumes, for a part cut short on its volume and for a
// volume that never got its part.
#include <regex>

#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

// Records of size bytes, the last shorter.
std::vector<std::string> cutIntoRecords(const std::string& bytes, size_t size) {
    std::vector<std::string> records;
    for (size_t at = 0; at < bytes.size(); at += size) records.push_back(bytes.substr(at, size));
    return records;
}

class DamagedTapes : public TarTest {
protected:
    std::string first, big, last;  // the archives of three trees, as tape files
    // The files of big in the order its archive holds them, and where the
    // headers of the third begin.
    std::vector<std::string> order;
    long thirdAt = 0;

    void SetUp() override {
        TarTest::SetUp();
        for (const char* part : {"first", "last"}) {
            makeDirs(home + "/" + part);
            writeFile(home + "/" + part + "/one.txt", std::string(3000, part[0]));
            writeFile(home + "/" + part + "/two.txt", std::string(700, part[1]));
        }
        makeDirs(home + "/big");
        for (int i = 0; i < 4; ++i) writeFile(home + "/big/f" + std::to_string(i), std::string(40000, 'a' + i));
        const std::string scratch = root + "/scratch.tap";
        writeFile(scratch, "");
        for (const char* part : {"C:\\first", "C:\\big", "C:\\last"})
            ASSERT_EQ(tar(std::string("-c ") + part, "", {{"TAPE", scratch}}).rc, 0);
        std::vector<std::string> files = tapeFiles(scratch);
        ASSERT_EQ(files.size(), 3u);
        first = files[0];
        big = files[1];
        last = files[2];
        Outcome places = tar("-t -R", "", {{"TAPE", scratch}});
        const std::regex member("file 1 record (\\d+) offset (\\d+): (big/f\\d)\n");
        for (auto m = std::sregex_iterator(places.out.begin(), places.out.end(), member); m != std::sregex_iterator();
             ++m) {
            order.push_back((*m)[3]);
            if (order.size() == 3) thirdAt = std::stol((*m)[1]) * 10240 + std::stol((*m)[2]);
        }
        ASSERT_EQ(order.size(), 4u) << places.out;
    }
};

TEST_F(DamagedTapes, ATapeFileThatBreaksOffOrHoldsNoArchiveHidesNothingAfterIt) {
    // The second file of big is read whole, where the archive breaks off
    // in its third or after it; the third never.
    const std::string second = order[1], third = order[2];
    const struct {
        const char* name;
        long cutAt;        // of the big archive, in records of 512; -1: no archive at all
        const char* said;  // what the damage is said to be
        std::string lost;
    } cases[] = {
        {"InAMember", thirdAt + 512 * 20, "tape file 1: Truncated",
         "the archive breaks off at record " + std::to_string(thirdAt / 512 + 20) + ", in " + third +
             ": it and what follows it are lost"},
        {"BetweenMembers", thirdAt, "tape file 1: the archive has no end blocks",
         "the archive breaks off at record " + std::to_string(thirdAt / 512) + ", after " + second +
             ": what follows it is lost"},
        {"NoArchive", -1, "tape file 1: holds no tar archive", "it is passed over"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool withSecond = c.cutAt >= 0;
        const std::string damaged = c.cutAt < 0 ? std::string(30000, 'Z') : big.substr(0, static_cast<size_t>(c.cutAt));
        writeRecords(tape, {cutIntoRecords(first, 10240), cutIntoRecords(damaged, 512), cutIntoRecords(last, 10240)});

        Outcome listed = tar("-t");
        EXPECT_EQ(listed.rc, 1) << listed.err;
        EXPECT_NE(listed.err.find(c.said), std::string::npos) << listed.err;
        EXPECT_NE(listed.err.find(c.lost), std::string::npos) << listed.err;
        EXPECT_NE(listed.out.find("Tape file 0:\nfirst/\n"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("Tape file 2:\nlast/\n"), std::string::npos) << listed.out;

        Outcome compared = tar("-d");
        EXPECT_EQ(compared.rc, 1) << compared.out << compared.err;
        EXPECT_NE(compared.err.find(c.said), std::string::npos) << compared.err;
        EXPECT_NE(compared.out.find("no differences."), std::string::npos) << compared.out;

        std::string into = root + "/out-" + c.name;
        makeDirs(into);
        Outcome extracted = tar("-x", into);
        EXPECT_EQ(extracted.rc, 1) << extracted.err;
        EXPECT_EQ(describeTree(into + "/first") + describeTree(into + "/last"),
                  describeTree(home + "/first") + describeTree(home + "/last"));
        EXPECT_EQ(readFile(into + "/" + second) == readFile(home + "/" + second), withSecond);
        EXPECT_NE(access((into + "/" + third).c_str(), F_OK), 0) << "no half member left";

        // The directory made again from the tape knows the members read
        // whole, and a quick restore finds them there.
        unlink((home + "/R.DIR").c_str());
        Outcome rebuilt = tar("-t -D C:\\R.DIR");
        EXPECT_EQ(rebuilt.rc, 1) << rebuilt.err;
        std::string directory = readFile(home + "/R.DIR");
        EXPECT_NE(directory.find("\"last/two.txt\""), std::string::npos) << directory;
        EXPECT_EQ(directory.find("\"" + second + "\"") != std::string::npos, withSecond) << directory;
        EXPECT_EQ(directory.find("\"" + third + "\""), std::string::npos) << "a member cut short is not in it";
        std::string quick = root + "/quick-" + c.name;
        makeDirs(quick);
        Outcome one = tar("-x -D C:\\R.DIR C:\\last\\two.txt" + (withSecond ? " C:\\" + second : ""), quick);
        EXPECT_EQ(one.rc, 0) << one.err;
        EXPECT_EQ(readFile(quick + "/last/two.txt"), readFile(home + "/last/two.txt"));
        if (withSecond) {
            EXPECT_EQ(readFile(quick + "/" + second), readFile(home + "/" + second));
        }
    }
}

// Only damage on the tape: nothing could be read, which is fatal.
TEST_F(DamagedTapes, ATapeOfDamageAloneIsFatal) {
    writeRecords(tape, {{std::string(10240, 'Z')}, {std::string(10240, 'Y')}});
    Outcome listed = tar("-t");
    EXPECT_EQ(listed.rc, 2);
    EXPECT_NE(listed.err.find("tape file 0: holds no tar archive"), std::string::npos) << listed.err;
    EXPECT_NE(listed.err.find("tape file 1: holds no tar archive"), std::string::npos) << listed.err;
    EXPECT_NE(listed.err.find("no tape file on the tape could be read"), std::string::npos) << listed.err;
}

class DamagedVolumes : public VolumesTest {
protected:
    void SetUp() override {
        VolumesTest::SetUp();
        makeDirs(home + "/later");
        writeFile(home + "/later/note.txt", "written after the damage\n");
        ASSERT_EQ(tar("-c -M C:\\big", "", small).rc, 0);
        ASSERT_EQ(tapeFiles(second).size(), 3u);
        ASSERT_EQ(tapeFiles(third).size(), 2u);
    }

    // -t, -x and -t -D read the archive after the damage, and name it.
    void expectReadPast(const std::string& said) {
        ASSERT_EQ(tar("-c -M C:\\later", "", small).rc, 0);
        Outcome listed = tar("-t", "", small);
        EXPECT_EQ(listed.rc, 1) << listed.err;
        EXPECT_NE(listed.err.find(said), std::string::npos) << listed.err;
        EXPECT_NE(listed.out.find("big/f0\n"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find(":\nlater/\nlater/note.txt\n"), std::string::npos) << listed.out;
        Outcome extracted = tar("-x", data, small);
        EXPECT_EQ(extracted.rc, 1) << extracted.err;
        EXPECT_EQ(readFile(data + "/later/note.txt"), "written after the damage\n");
        EXPECT_EQ(readFile(data + "/big/f0"), readFile(home + "/big/f0"));
        Outcome rebuilt = tar("-t -D C:\\R.DIR", "", small);
        EXPECT_EQ(rebuilt.rc, 1) << rebuilt.err;
        EXPECT_NE(readFile(home + "/R.DIR").find("\"later/note.txt\""), std::string::npos);
    }
};

// Killed while it wrote the second volume: the part there is cut short
// and has no mark; the next create marks it and appends after it.
TEST_F(DamagedVolumes, APartCutShortOnItsVolumeHidesNothingAfterIt) {
    std::vector<std::string> files = tapeFiles(second);
    std::vector<std::string> part = cutIntoRecords(files[1], 10240);
    part.resize(part.size() / 2);
    writeRecords(second, {{files[0]}, part}, false);
    expectReadPast("tape file 1 of volume #2: Truncated");
}

// Killed after the second volume was full, before the third got its
// label: the third volume holds no part of it, and the next create
// appends its archive there.
TEST_F(DamagedVolumes, AVolumeWithoutItsPartHidesNothingOnIt) {
    writeFile(third, "");
    unlink((third + ".state").c_str());
    unlink((third + ".index").c_str());
    expectReadPast("the archive goes on on volume #3, which holds no part of it");
}

}  // namespace
}  // namespace tartest
