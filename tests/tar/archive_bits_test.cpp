// The archive-bit record: its text read back (of either version), a run cut
// off at any byte left out whole and a damaged one refused; and its file
// changed under the lock: runs appended, a new base renamed into place,
// another run's marks kept, a run a kill cut off cut away by the next.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "kit/tar/files/archive_bit_record.h"
#include "kit/tar/files/archive_bits.h"

namespace kit::tar {
namespace {

BitEntry entry(int64_t n, const std::string& path = "") {
    return BitEntry{n, {n, 1}, {n, 2}, path.empty() ? "/f" + std::to_string(n) : path};
}

// What a record holds: each inode's size and path.
using Held = std::map<uint64_t, std::pair<int64_t, std::string>>;

Held held(const ArchiveBits& bits) {
    Held out;
    for (size_t i = 0; i < bits.indexes(); ++i)
        if (bits.at(i).live) out[bits.at(i).key.inode] = {bits.at(i).size, bits.path(i)};
    return out;
}

// A base of inodes 1 to n, each of size n.
ArchiveBits base(int n) {
    ArchiveBits bits;
    for (int i = 1; i <= n; ++i) bits.set(BitKey{1, static_cast<uint64_t>(i)}, entry(i));
    return bits;
}

ArchiveBits parsed(const std::string& text) {
    ArchiveBits bits;
    std::string why;
    EXPECT_TRUE(parseBits(text, bits, why)) << why;
    return bits;
}

TEST(ArchiveBitsText, ReadBackWhateverThePathsOfEitherVersion) {
    const char* paths[] = {"/home/me/a \"b\"\nc", "/home/me", "/tab\there\\", "/\x01\x7f/gr\xc3\xb6\xc3\x9f"};
    ArchiveBits bits;
    for (uint64_t i = 0; i < 4; ++i) bits.set(BitKey{64768, 12 + i}, entry(static_cast<int64_t>(i), paths[i]));
    const std::string text = formatBits(bits);
    ASSERT_EQ(text.rfind("KOVRANEX-ARCHIVE-BITS 2\n", 0), 0u);
    ArchiveBits back = parsed(text);
    EXPECT_EQ(held(back), held(bits));
    EXPECT_EQ(back.at(back.find(BitKey{64768, 13})).ctime.tv_nsec, 2);
    EXPECT_EQ(back.version(), 2);
    EXPECT_EQ(back.wholeBytes(), text.size());

    // Version 1 is the same base, and nothing may follow it.
    std::string v1 = text;
    v1[22] = '1';
    EXPECT_EQ(held(parsed(v1)), held(bits));
    EXPECT_EQ(parsed(v1).version(), 1);
    std::string why;
    ArchiveBits refused;
    EXPECT_FALSE(parseBits(v1 + formatRun("drop 64768 12\n"), refused, why));
    EXPECT_NE(why.find("end line does not fit"), std::string::npos) << why;
    EXPECT_FALSE(parseBits(text.substr(0, text.size() / 2), refused, why));
    EXPECT_NE(why.find("cut off"), std::string::npos) << why;
    EXPECT_FALSE(parseBits("KOVRANEX-ARCHIVE-BITS 3\nend 0\n", refused, why));
    EXPECT_FALSE(parseBits("", refused, why));
    EXPECT_EQ(refused.size(), 0u);
}

// Two runs after a base: the first sets, changes and drops, the second
// sets one more.  Cut anywhere in a run, the record is what it was before
// it.
TEST(ArchiveBitsText, ARunCutAnywhereIsLeftOutWhole) {
    const std::string baseText = formatBits(base(3));
    ArchiveBits bits = parsed(baseText);
    bits.set(BitKey{1, 4}, entry(4));
    bits.set(BitKey{1, 2}, entry(20, "/moved"));
    bits.drop(BitKey{1, 3});
    bits.set(BitKey{1, 1}, entry(1));  // as it is: no line
    const std::string first = baseText + formatRun(bits.changes());
    const Held afterFirst = held(bits);
    ArchiveBits more = parsed(first);
    EXPECT_EQ(held(more), afterFirst);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 5 + 1 + 3);
    more.set(BitKey{1, 5}, entry(5));
    const std::string second = first + formatRun(more.changes());
    const Held afterSecond = held(more);
    ASSERT_EQ(afterSecond.size(), 4u);

    for (size_t cut = baseText.size(); cut <= second.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        ArchiveBits back = parsed(second.substr(0, cut));
        if (cut < first.size()) {
            EXPECT_EQ(held(back), held(base(3)));
            EXPECT_EQ(back.wholeBytes(), baseText.size());
        } else if (cut < second.size()) {
            EXPECT_EQ(held(back), afterFirst);
            EXPECT_EQ(back.wholeBytes(), first.size());
        } else {
            EXPECT_EQ(held(back), afterSecond);
        }
        EXPECT_EQ(back.baseBytes(), baseText.size());
    }
}

TEST(ArchiveBitsText, ADamagedRunIsRefusedAndACutOneIsNot) {
    const std::string baseText = formatBits(base(2));
    std::string run = formatRun("1 7 7 7.000000001 7.000000002 \"/f7\"\n");
    std::string changed = run;
    changed[changed.size() - 5] = '8';  // the checksum no longer holds
    const struct {
        const char* what;
        std::string tail;
        const char* said;  // nullptr: read, the tail left out
    } cases[] = {
        {"an entry changed", changed, "does not match its checksum"},
        {"a line that begins no run", "garbage\n", "no run of the record begins"},
        {"a run header that is no header", "run 12 zz\n", "no run of the record begins"},
        {"lines that are no entries", formatRun("1 2 three\n"), "holds a line that is no entry"},
        {"a damaged run before a whole one", changed + run, "does not match its checksum"},
        {"a run cut in its header", run.substr(0, 10), nullptr},
        {"a run cut in its lines", run.substr(0, run.size() - 1), nullptr},
        {"zeros a crash left", std::string(300, '\0'), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveBits bits;
        std::string why;
        bool read = parseBits(baseText + c.tail, bits, why);
        ASSERT_EQ(read, c.said == nullptr) << why;
        if (c.said)
            EXPECT_NE(why.find(c.said), std::string::npos) << why;
        else
            EXPECT_EQ(held(bits), held(base(2)));
    }
}

class ArchiveBitRecord : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kovranex-bits-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        state = pattern;
        file = state + "/kovranex/archive-bits";
    }
    void TearDown() override { std::filesystem::remove_all(state); }

    static std::function<void(ArchiveBits&)> mark(uint64_t inode, int64_t size = 1) {
        return [=](ArchiveBits& bits) { bits.set(BitKey{1, inode}, entry(size)); };
    }
    // The record made from a base of inodes 1 to n.
    void made(int n) {
        std::string why;
        ASSERT_TRUE(updateBits(
            state, [n](ArchiveBits& bits) { bits = base(n); }, why))
            << why;
    }
    Held now() {
        ArchiveBits bits;
        std::string why;
        EXPECT_TRUE(loadBits(state, bits, why)) << why;
        return held(bits);
    }
    std::string text() {
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    ino_t inode() {
        struct stat st {};
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        return st.st_ino;
    }
    void cutTo(size_t bytes) { ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(bytes)), 0); }

    std::string state, file;
};

// The record a run loaded is changed as it is only while no other run has
// written it since; else what that run marked stays.  A small record is
// written anew each time, a larger one grows by the runs appended.
TEST_F(ArchiveBitRecord, AnUpdateKeepsWhatAnotherRunWroteSinceTheLoad) {
    for (int entries : {1, 200}) {
        for (bool otherRun : {false, true}) {
            SCOPED_TRACE(std::to_string(entries) + (otherRun ? " entries, another run wrote it since" : " entries"));
            made(entries);
            const ino_t before = inode();
            std::string why;
            ArchiveBits loaded;
            RecordStamp stamp;
            ASSERT_TRUE(loadBits(state, loaded, why, &stamp)) << why;
            if (otherRun) {
                ASSERT_TRUE(updateBits(state, mark(1002), why)) << why;
            }
            ASSERT_TRUE(updateBits(state, mark(1003), why, &loaded, &stamp)) << why;
            Held after = now();
            EXPECT_EQ(after.size(), static_cast<size_t>(entries) + (otherRun ? 2 : 1));
            EXPECT_EQ(after.count(1), 1u);
            EXPECT_EQ(after.count(1003), 1u);
            EXPECT_EQ(after.count(1002), otherRun ? 1u : 0u);
            EXPECT_EQ(inode() == before, entries == 200);
        }
    }
}

// A run appended and cut at any byte by a kill: the earlier marks hold,
// the cut run's none, and the next run cuts it away before its own.
TEST_F(ArchiveBitRecord, ARunCutByAKillIsCutAwayByTheNext) {
    made(200);
    const std::string before = text();
    std::string why;
    ASSERT_TRUE(updateBits(state, mark(500), why)) << why;
    const std::string cutRun = text();
    ASSERT_GT(cutRun.size(), before.size());
    ASSERT_EQ(cutRun.compare(0, before.size(), before), 0) << "not appended";
    for (size_t cut = before.size(); cut < cutRun.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << cutRun; }
        cutTo(cut);
        Held got = now();
        EXPECT_EQ(got.size(), 200u);
        EXPECT_EQ(got.count(500), 0u);
        ASSERT_TRUE(updateBits(state, mark(600), why)) << why;
        got = now();
        EXPECT_EQ(got.size(), 201u);
        EXPECT_EQ(got.count(600), 1u);
        EXPECT_EQ(got.count(500), 0u);
        EXPECT_EQ(text(), before + formatRun("1 600 1 1.000000001 1.000000002 \"/f1\"\n"));
    }
}

// Past a quarter of the base the record is written anew beside and renamed
// over: the file it replaces, base and runs, is never written, so a
// compaction stopped before its rename leaves it whole.
TEST_F(ArchiveBitRecord, ACompactionLeavesTheFileItReplacesWhole) {
    made(200);
    std::string why;
    for (uint64_t i = 1; i <= 3; ++i) ASSERT_TRUE(updateBits(state, mark(i, 7), why)) << why;
    const std::string old = text();
    const Held held = now();
    kit::Fd kept(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(kept.ok());
    const ino_t oldInode = inode();
    auto changeMany = [](ArchiveBits& bits) {
        for (uint64_t i = 1; i <= 60; ++i) bits.set(BitKey{1, i}, entry(9));
        bits.drop(BitKey{1, 200});
    };
    ASSERT_TRUE(updateBits(state, changeMany, why)) << why;
    EXPECT_NE(inode(), oldInode);
    std::string stillThere(old.size() + 1, '\0');
    ASSERT_EQ(pread(kept.get(), stillThere.data(), stillThere.size(), 0), static_cast<ssize_t>(old.size()));
    stillThere.resize(old.size());
    EXPECT_EQ(stillThere, old);
    EXPECT_EQ(::kit::tar::held(parsed(old)), held);

    ArchiveBits fresh = parsed(text());
    EXPECT_EQ(fresh.wholeBytes(), fresh.baseBytes()) << "the runs are in the new base";
    Held expected = held;
    for (uint64_t i = 1; i <= 60; ++i) expected[i] = {9, "/f9"};
    expected.erase(200);
    EXPECT_EQ(::kit::tar::held(fresh), expected);
}

// A record of version 1 (as the kit wrote it before there were runs) is
// read, and written anew as version 2 by the next change.
TEST_F(ArchiveBitRecord, AVersion1RecordIsReadAndConvertedWhenWritten) {
    std::filesystem::create_directories(state + "/kovranex");
    {
        std::ofstream(file, std::ios::binary) << "KOVRANEX-ARCHIVE-BITS 1\n"
                                                 "1 12 5 1.000000002 3.000000004 \"/home/me/a \\\"b\\\"\\nc\"\n"
                                                 "1 13 0 5.000000006 7.000000008 \"/home/me\"\n"
                                                 "end 2\n";
    }
    EXPECT_EQ(now(), (Held{{12, {5, "/home/me/a \"b\"\nc"}}, {13, {0, "/home/me"}}}));
    std::string why;
    ASSERT_TRUE(updateBits(state, mark(14), why)) << why;
    EXPECT_EQ(text().rfind("KOVRANEX-ARCHIVE-BITS 2\n", 0), 0u);
    EXPECT_EQ(now().size(), 3u);
    EXPECT_EQ(now().at(12).second, "/home/me/a \"b\"\nc");
}

// A damaged record is said to be so, never read as empty; the next change
// replaces it.
TEST_F(ArchiveBitRecord, ADamagedRunIsSaidAndTheRecordReplaced) {
    made(200);
    std::string why;
    ASSERT_TRUE(updateBits(state, mark(300), why)) << why;
    std::string damaged = text();
    damaged[damaged.size() - 3] = 'x';  // in the run's last path
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged; }
    ArchiveBits bits;
    EXPECT_FALSE(loadBits(state, bits, why));
    EXPECT_NE(why.find(file + ": the run at byte "), std::string::npos) << why;
    EXPECT_NE(why.find("checksum"), std::string::npos) << why;
    ASSERT_TRUE(updateBits(state, mark(301), why)) << why;
    EXPECT_EQ(now(), (Held{{301, {1, "/f1"}}}));
}

}  // namespace
}  // namespace kit::tar
