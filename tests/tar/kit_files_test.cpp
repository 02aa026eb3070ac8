// The kit's own files read back as they were written: quoted names, the
// tape directory (and any cut of it refused), the volume labels (never a
// tar header taken for one), the dump file and the archive-bit record.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/tar/files/archive_bits.h"
#include "kit/tar/files/dump_file.h"
#include "kit/tar/files/quoted_text.h"
#include "kit/tar/files/tape_directory.h"
#include "kit/tar/records/archive_stream.h"
#include "kit/tar/records/volume_label.h"

namespace kit::tar {
namespace {

const char* const kNames[] = {"plain",
                              "with blank",
                              "new\nline",
                              "quote\"d",
                              "back\\slash",
                              "tab\tand\r",
                              "\x01\x1f\x7f",
                              "gr\xc3\xb6\xc3\x9f"
                              "e/\xe6\x97\xa5",
                              "trailing/"};

TEST(QuotedText, EveryNameComesBackAndBadQuotingIsRefused) {
    for (const char* name : kNames) {
        std::string line = "x ";
        appendQuoted(line, name);
        EXPECT_EQ(line.find('\n'), std::string::npos) << name;
        size_t at = 2;
        std::string back;
        ASSERT_TRUE(readQuoted(line, at, back)) << line;
        EXPECT_EQ(back, name);
        EXPECT_EQ(at, line.size());
    }
    for (const char* bad : {"no quote", "\"open", "\"bad \\q escape\"", "\"\\12\"", "\"\\400\"", "\"new\nline\""}) {
        size_t at = 0;
        std::string out;
        EXPECT_FALSE(readQuoted(bad, at, out)) << bad;
    }
}

TapeDirectory sample() {
    TapeDirectory d;
    d.identity = RecordDigest{0x0123456789abcdefull, 10240};
    d.files = {{1, 0, 12, 0, false}, {1, 1, 3, 123456, true}, {2, 1, 40, -1, false}};
    int64_t mtime = -5;
    for (const char* name : kNames)
        d.members.push_back(
            DirectoryMember{TapePlace{1, 0, static_cast<long>(d.members.size()), 512}, 'f', 100, mtime++, name});
    d.members.push_back(DirectoryMember{TapePlace{1, 1, -1, -1}, 'd', 0, 7, "compressed/"});
    d.members.push_back(DirectoryMember{TapePlace{2, 1, 3, 0}, 'h', 0, 8, "on volume 2"});
    return d;
}

TEST(TapeDirectoryText, WrittenAndReadBackAndNoCutOfItTaken) {
    const TapeDirectory d = sample();
    std::string text = formatDirectory(d);
    TapeDirectory back;
    std::string why;
    ASSERT_TRUE(parseDirectory(text, back, why)) << why;
    EXPECT_EQ(back, d);
    for (size_t cut = 0; cut < text.size(); ++cut)
        EXPECT_FALSE(parseDirectory(std::string_view(text).substr(0, cut), back, why)) << "cut at " << cut;
}

TEST(TapeDirectoryText, MadeAsTheTapeIsReadItIsTheSameText) {
    const TapeDirectory d = sample();
    DirectoryText text;
    text.identity = d.identity;
    for (const DirectoryFile& f : d.files) text.file(f);
    for (const DirectoryMember& m : d.members) {
        EntryPtr entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), m.name.c_str());
        archive_entry_set_filetype(entry.get(), m.type == 'd' ? AE_IFDIR : AE_IFREG);
        if (m.type == 'h') archive_entry_set_hardlink(entry.get(), "its target");
        if (m.size > 0) archive_entry_set_size(entry.get(), m.size);
        archive_entry_set_mtime(entry.get(), m.mtime, 0);
        text.member(entry.get(), m.place);
        EXPECT_EQ(directoryMember(entry.get(), m.place), m) << m.name;
    }
    EXPECT_EQ(text.members(), d.members.size());
    EXPECT_EQ(text.files(), d.files.size());
    EXPECT_EQ(text.finish(), formatDirectory(d));
}

TEST(TapeDirectoryText, InconsistentLinesAreRefused) {
    const std::string good = formatDirectory(sample());
    const struct {
        const char *from, *to, *said;
    } edits[] = {
        {"member 1 0 1 512", "member 1 0 99 512", "out of tape order"},
        {"file 2 1 40", "file 3 1 40", "a tape file that has no file line"},
        {"file 1 1 3", "file 1 0 3", "tape files out of tape order"},
        {"end 3 11", "end 3 10", "incomplete"},
        {"KOVRANEX-TAPE-DIRECTORY 1", "KOVRANEX-TAPE-DIRECTORY 2", "version 1"},
        {"member 1 1 - -", "member 1 1 - 7", "not a member line"},
        {"f 100 -5", "x 100 -5", "not a member line"},
    };
    for (const auto& e : edits) {
        std::string text = good;
        size_t at = text.find(e.from);
        ASSERT_NE(at, std::string::npos) << e.from;
        text.replace(at, std::strlen(e.from), e.to);
        TapeDirectory back;
        std::string why;
        EXPECT_FALSE(parseDirectory(text, back, why)) << e.to;
        EXPECT_NE(why.find(e.said), std::string::npos) << e.to << ": " << why;
    }
}

TEST(VolumeLabels, ReadBackAndNeverATarHeader) {
    for (auto kind : {VolumeLabel::Kind::Continued, VolumeLabel::Kind::Continuation}) {
        VolumeLabel label{kind, 0xfeedull, 3, 1234567};
        std::vector<uint8_t> record = formatLabel(label, 10240);
        ASSERT_EQ(record.size(), 10240u);
        VolumeLabel back;
        ASSERT_TRUE(parseLabel(record.data(), record.size(), back));
        EXPECT_EQ(back, label);
        // The same bytes in a tar header (its magic at 257) are a member.
        std::memcpy(record.data() + 257, "ustar", 5);
        EXPECT_FALSE(parseLabel(record.data(), record.size(), back));
    }
    std::vector<uint8_t> zeros(512, 0);
    VolumeLabel back;
    EXPECT_FALSE(parseLabel(zeros.data(), zeros.size(), back));
}

TEST(DumpAndArchiveBits, ReadBackAndCutOnesRefused) {
    DumpTimes times;
    times.full = timespec{1700000000, 5};
    times.incremental = timespec{1700000100, 999999999};
    std::string dump = formatDump(times);
    DumpTimes back;
    std::string why;
    ASSERT_TRUE(parseDump(dump, back, why)) << why;
    EXPECT_EQ(back.full->tv_nsec, 5);
    EXPECT_EQ(back.incremental->tv_sec, 1700000100);
    EXPECT_FALSE(parseDump(dump.substr(0, dump.size() - 1), back, why));

    ArchiveBits bits;
    bits[BitKey{64768, 12}] = BitEntry{5, {1, 2}, {3, 4}, "/home/me/a \"b\"\nc"};
    bits[BitKey{64768, 13}] = BitEntry{0, {5, 6}, {7, 8}, "/home/me"};
    std::string text = formatBits(bits);
    ArchiveBits again;
    ASSERT_TRUE(parseBits(text, again, why)) << why;
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[(BitKey{64768, 12})].path, "/home/me/a \"b\"\nc");
    EXPECT_EQ(again[(BitKey{64768, 13})].ctime.tv_nsec, 8);
    EXPECT_FALSE(parseBits(text.substr(0, text.size() / 2), again, why));
}

// The record a run loaded is changed as it is only while no other run has
// written it since; else what that run marked stays.
TEST(DumpAndArchiveBits, AnUpdateKeepsWhatAnotherRunWroteSinceTheLoad) {
    char pattern[] = "/tmp/kovranex-bits-XXXXXX";
    const std::string state = mkdtemp(pattern);
    std::string why;
    auto mark = [](uint64_t inode) {
        return [inode](ArchiveBits& bits) { bits[BitKey{1, inode}] = BitEntry{1, {1, 0}, {1, 0}, "/f"}; };
    };
    ASSERT_TRUE(updateBits(state, mark(1), why)) << why;
    for (bool otherRun : {false, true}) {
        SCOPED_TRACE(otherRun ? "another run wrote it since" : "as loaded");
        ArchiveBits loaded;
        RecordStamp stamp;
        ASSERT_TRUE(loadBits(state, loaded, why, &stamp)) << why;
        if (otherRun) {
            ASSERT_TRUE(updateBits(state, mark(2), why)) << why;
        }
        ASSERT_TRUE(updateBits(state, mark(3), why, &loaded, &stamp)) << why;
        ArchiveBits now;
        ASSERT_TRUE(loadBits(state, now, why)) << why;
        EXPECT_EQ(now.count(BitKey{1, 1}) + now.count(BitKey{1, 3}), 2u);
        EXPECT_EQ(now.count(BitKey{1, 2}), otherRun ? 1u : 0u);
    }
    EXPECT_EQ(system(("rm -rf '" + state + "'").c_str()), 0);
}

}  // namespace
}  // namespace kit::tar
