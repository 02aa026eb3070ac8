// The kit's own files read back as they were written: quoted names, the
// tape directory (and any cut of it refused), the volume labels (never a
// tar header taken for one) and the dump file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/common/files.h"
#include "kit/tar/files/content_digest.h"
#include "kit/tar/files/dump_file.h"
#include "kit/tar/files/quoted_text.h"
#include "kit/tar/files/tape_directory.h"
#include "kit/tar/files/time_text.h"
#include "kit/tar/records/archive_stream.h"
#include "kit/tar/records/volume_label.h"

namespace kit::tar {
namespace {

// Takes names, times, tape directories, volume labels and dump times through a write and a read,
// then feeds the readers cut or altered text that they must refuse or leave out in part. The names
// below go through the quoting test and also become members in sample(), which the directory tests
// format and then edit by searching for literal pieces of the text. A change to the names or to
// sample() therefore shifts counts, digests and lines those edits look for. The \x9f literal ends
// before the "e" because a hex escape would take that letter as another digit.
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
        // The two characters in front make the reader start in the middle of a line, at 2, as it
        // does when a quoted name follows other fields.
        std::string line = "x ";
        appendQuoted(line, name);
        // The directory is read line by line, so a newline inside a name has to be written as an
        // escape; a raw one would split the member's line in two.
        EXPECT_EQ(line.find('\n'), std::string::npos) << name;
        size_t at = 2;
        std::string back;
        ASSERT_TRUE(readQuoted(line, at, back)) << line;
        EXPECT_EQ(back, name);
        // The position ends just past the closing quote, so a caller can go on with whatever
        // follows it.
        EXPECT_EQ(at, line.size());
    }
    // In turn: no opening quote, no closing one, an unknown escape, a numeric escape of two
    // digits, one whose octal value is 256 and so one more than a byte holds, and a raw newline.
    for (const char* bad : {"no quote", "\"open", "\"bad \\q escape\"", "\"\\12\"", "\"\\400\"", "\"new\nline\""}) {
        size_t at = 0;
        std::string out;
        EXPECT_FALSE(readQuoted(bad, at, out)) << bad;
    }
}

TEST(TimeText, TimesComeBackToTheNanosecondAndOthersAreRefused) {
    // The third time lies before the epoch: -1 second plus 500000000 nanoseconds is half a second
    // before it. The last has seconds that do not fit in 32 bits and the largest nanosecond count.
    for (timespec t :
         {timespec{1700000000, 42}, timespec{0, 0}, timespec{-1, 500000000}, timespec{253402300799, 999999999}}) {
        std::string text = timeText(t);
        timespec back{};
        ASSERT_TRUE(parseTime(text, back)) << text;
        EXPECT_EQ(back.tv_sec, t.tv_sec) << text;
        EXPECT_EQ(back.tv_nsec, t.tv_nsec) << text;
        std::string word = text + " rest";
        const char* p = word.data();
        ASSERT_TRUE(takeTime(p, word.data() + word.size(), back)) << word;
        // The blank after the time is consumed too, which leaves the pointer at the start of the
        // next word.
        EXPECT_EQ(std::string_view(p), "rest");
        EXPECT_EQ(back.tv_nsec, t.tv_nsec);
    }
    // The fraction is padded to nine digits. Without the zeros, 42 nanoseconds would read as .42,
    // which is 420 milliseconds.
    EXPECT_EQ(timeText(timespec{1700000000, 42}), "1700000000.000000042");
    // A fraction of exactly nine digits is required, so one digit and ten are both refused.
    // "-00000001" and "00000000a" are nine characters long, so a check of the length alone would
    // let them through.
    for (const char* bad :
         {"1.5", "1.0000000000", "1.-00000001", "1.00000000a", ".000000000", "x.000000000", "+1.000000000", "1", ""}) {
        // The sevens are there to show that a refused text leaves the caller's seconds as they
        // were.
        timespec out{7, 7};
        EXPECT_FALSE(parseTime(bad, out)) << bad;
        EXPECT_EQ(out.tv_sec, 7) << bad;
        std::string word = std::string(bad) + " ";
        const char* p = word.data();
        EXPECT_FALSE(takeTime(p, word.data() + word.size(), out)) << bad;
        // On a refusal the pointer has not moved, so the caller can still read the same word as
        // something else.
        EXPECT_EQ(p, word.data()) << bad;
    }
    // Nine good digits are not enough for takeTime when another character follows them directly.
    std::string glued = "1.000000000x";
    const char* p = glued.data();
    timespec out{};
    EXPECT_FALSE(takeTime(p, glued.data() + glued.size(), out));
}

// Two tapes: the first with a compressed tape file and an archive that
// goes on on volume 2, the second with an identity its first record gave.
TapeDirectory sample() {
    TapeDirectory d;
    d.tapes.resize(2);
    DirectoryTape& one = d.tapes[0];
    // A tape's identity is the digest and length of its first record, so the same value is given
    // again as the first record of its tape file 0.
    one.identity = RecordDigest{0x0123456789abcdefull, 10240};
    one.name = "/home/me/tape \"one\".tap";
    // The third tape file is marked as continuing and the fourth, on volume 2, carries it on; the
    // parser insists on that pair. The fourth's -1 is written as "-" in its file line.
    one.files = {{1, 0, 12, 0, false, false, one.identity, 1700000000},
                 {1, 1, 3, 123456, true, false, RecordDigest{7, 3000}, -1},
                 {1, 2, 40, 200000, false, true, RecordDigest{8, 10240}, 1700000100},
                 {2, 1, 40, -1, false, false, RecordDigest{9, 512}, 1700000100}};
    int64_t mtime = -5;
    for (const char* name : kNames) {
        // The record number is the count of members so far, which keeps the places rising as the
        // parser demands: "plain" is at record 0, the next name at record 1.
        DirectoryMember m{TapePlace{1, 0, static_cast<long>(one.members.size()), 512}, 'f', 100, mtime++, name};
        // Every second name gets a digest, starting with "plain", so that both forms of the member
        // line are written; a member without one has "-" in that field.
        m.hasDigest = one.members.size() % 2 == 0;
        if (m.hasDigest) m.digest = contentDigestOf(name);
        one.members.push_back(m);
    }
    // Record and offset are both -1 and come out as "- -". The parser refuses one without the
    // other, such as "- 7".
    one.members.push_back(DirectoryMember{TapePlace{1, 1, -1, -1}, 'd', 0, 7, "compressed/"});
    one.members.push_back(DirectoryMember{TapePlace{1, 2, 0, 0}, 'f', 900000, 8, "spans"});
    one.members.push_back(DirectoryMember{TapePlace{2, 1, 3, 0}, 'h', 0, 8, "on volume 2"});
    DirectoryTape& two = d.tapes[1];
    two.identity = RecordDigest{0xfedcba9876543210ull, 512};
    two.files = {{1, 0, 1, -1, false, false, two.identity, 1800000000}};
    two.members.push_back(DirectoryMember{TapePlace{1, 0, 0, 0}, 'l', 0, 9, "kit_files/a link"});
    return d;
}

TEST(TapeDirectoryText, WrittenAndReadBackAndNoCutOfItTaken) {
    const TapeDirectory d = sample();
    std::string text = formatDirectory(d);
    TapeDirectory back;
    std::string why;
    ASSERT_TRUE(parseDirectory(text, back, why)) << why;
    EXPECT_EQ(back, d);
    EXPECT_TRUE(back.notes.empty());
    // The pointer must be into the parsed directory's own list of tapes, not merely to an equal
    // tape.
    EXPECT_EQ(back.tapeFor(d.tapes[1].identity), &back.tapes[1]);
    EXPECT_EQ(back.tapeFor(RecordDigest{1, 1}), nullptr);
    // The cuts run from the empty text to the one that lacks only its last byte.
    for (size_t cut = 0; cut < text.size(); ++cut)
        EXPECT_FALSE(parseDirectory(std::string_view(text).substr(0, cut), back, why)) << "cut at " << cut;
}

// A file of version 1, as the kit wrote it before it knew several tapes:
// read as one tape, an archive across two volumes told from its tape file
// lines, and without an identity line taken for whichever tape is in the
// drive.
TEST(TapeDirectoryText, AFileOfVersionOneIsReadAsOneTape) {
    // These lines have no field for a continued archive, a first record or a member digest. The
    // end line counts 3 tape files and 3 members, without the count of tapes that version 2 puts
    // first.
    const std::string tail =
        "file 1 0 12 0 plain\n"
        "file 1 1 30 99 plain\n"
        "file 2 1 4 - plain\n"
        "member 1 0 0 0 d 0 5 \"docs/\"\n"
        "member 1 1 2 512 f 40000 6 \"docs/big\"\n"
        "member 2 1 0 1024 f 10 6 \"docs/small\"\n"
        "end 3 3\n";
    for (const bool withIdentity : {true, false}) {
        std::string text =
            "KOVRANEX-TAPE-DIRECTORY 1\n" + std::string(withIdentity ? "identity 1f2e3d4c5b6a7988 10240\n" : "") + tail;
        TapeDirectory back;
        std::string why;
        ASSERT_TRUE(parseDirectory(text, back, why)) << why;
        ASSERT_EQ(back.tapes.size(), 1u);
        const DirectoryTape& tape = back.tapes[0];
        EXPECT_EQ(tape.anyTape, !withIdentity);
        EXPECT_EQ(back.tapeFor(RecordDigest{0x1f2e3d4c5b6a7988ull, 10240}), &tape);
        // Digest 5 of length 5 belongs to no tape here: it finds nothing when the file has an
        // identity, and finds the one tape when it has none.
        EXPECT_EQ(back.tapeFor(RecordDigest{5, 5}) != nullptr, !withIdentity);
        ASSERT_EQ(tape.files.size(), 3u);
        // Tape file 1 of volume 1 is followed by a line of volume 2, so it alone is read as
        // continuing.
        EXPECT_EQ(std::vector<bool>({tape.files[0].continues, tape.files[1].continues, tape.files[2].continues}),
                  std::vector<bool>({false, true, false}));
        // A length of 0 stands for a first record that the file did not give.
        EXPECT_EQ(tape.files[1].first.length, 0u);
        ASSERT_EQ(tape.members.size(), 3u);
        EXPECT_FALSE(tape.members[1].hasDigest);
        EXPECT_EQ(tape.members[2].place, (TapePlace{2, 1, 0, 1024}));
        // Written again it is of version 2 and reads back the same.
        TapeDirectory again;
        ASSERT_TRUE(parseDirectory(formatDirectory(back), again, why)) << why;
        EXPECT_EQ(again.tapes[0].members, tape.members);
        EXPECT_EQ(again.tapes[0].files, tape.files);
    }
}

// A member line changed, added or taken away, even with the end line made
// to fit: that tape file is left out, with the rest of its archive, and
// said; the other tape files stay.
TEST(TapeDirectoryText, AChangedMemberLineLeavesItsArchiveOut) {
    const std::string good = formatDirectory(sample());
    // The line has to be in the text exactly, since erase throws when the search finds nothing.
    auto without = [&](const std::string& line) {
        std::string text = good;
        text.erase(text.find(line), line.size());
        return text;
    };
    // The searched text is 8 characters long, so end lies just past the line's own newline. The
    // search backward starts at end - 2 to step over that newline and find the one before the
    // line.
    const size_t end = good.find("\"plain\"\n") + 8, begin = good.rfind('\n', end - 2) + 1;
    const std::string plainLine = good.substr(begin, end - begin);
    const std::string spanningLine = "member 1 2 0 0 f 900000 8 - \"spans\"\n";
    ASSERT_EQ(plainLine.rfind("member 1 0 0 512 f 100 -5 ", 0), 0u) << plainLine;
    std::string renamed = good;
    // Old and new quoted names are both 10 characters, and the number of lines stays the same, so
    // the end line still fits and the change has to be noticed another way.
    renamed.replace(renamed.find("\"quote\\\"d\""), 10, "\"quoted!!\"");
    const struct {
        const char* what;
        std::string text;
        std::vector<std::pair<int, long>> left;  // the first tape's tape files that stay
    } cases[] = {
        {"a line taken away",
         [&] {
             std::string t = without(plainLine);
             // 13 members less the erased one make 12. With the old count the whole text would be
             // refused as incomplete, and the check on member lines would not be what is tested.
             t.replace(t.find("end 2 5 13"), 10, "end 2 5 12");
             return t;
         }(),
         {{1, 1}, {1, 2}, {2, 1}}},
        {"a name changed", renamed, {{1, 1}, {1, 2}, {2, 1}}},
        {"a line of an archive across volumes taken away",
         [&] {
             std::string t = without(spanningLine);
             t.replace(t.find("end 2 5 13"), 10, "end 2 5 12");
             return t;
         }(),
         {{1, 0}, {1, 1}}},
    };
    for (const auto& c : cases) {
        TapeDirectory back;
        std::string why;
        ASSERT_TRUE(parseDirectory(c.text, back, why)) << c.what << ": " << why;
        std::vector<std::pair<int, long>> left;
        for (const DirectoryFile& f : back.tapes[0].files) left.emplace_back(f.volume, f.file);
        // When "spans" is gone, both (1, 2) and (2, 1) are left out, although the erased line was
        // on volume 1 only: together they hold one archive.
        EXPECT_EQ(left, c.left) << c.what;
        for (const DirectoryMember& m : back.tapes[0].members)
            EXPECT_NE(std::find(left.begin(), left.end(), std::make_pair(m.place.volume, m.place.file)), left.end())
                << c.what << ": " << m.name;
        EXPECT_EQ(back.tapes[1], sample().tapes[1]) << c.what;
        // One note is given for each archive left out, not for each tape file: the case across
        // volumes loses two and still has one note.
        ASSERT_EQ(back.notes.size(), 1u) << c.what;
        EXPECT_NE(back.notes[0].find("its member lines are not those written"), std::string::npos) << back.notes[0];
    }
}

TEST(TapeDirectoryText, InconsistentLinesAreRefused) {
    const std::string good = formatDirectory(sample());
    // Each edit is made alone, at the first place its text occurs in a fresh copy. Unlike a
    // changed name, these faults make the parse fail as a whole. The tape line edit gives the
    // second tape the first one's identity, and the digest edits leave out a digit, add one, or
    // put in a "g", which is no hex digit.
    const struct {
        const char *from, *to, *said;
    } edits[] = {
        {"member 1 0 1 512", "member 1 0 99 512", "out of tape order"},
        {"member 2 1 3 0", "member 2 2 3 0", "a tape file that has no file line"},
        {"file 1 1 3", "file 1 0 3", "tape files out of tape order"},
        {"file 2 1 40 -", "file 3 1 40 -", "not followed by one on the next volume"},
        {"tape fedcba9876543210 512", "tape 123456789abcdef 10240", "a second tape line of one identity"},
        {"end 2 5 13", "end 2 5 12", "incomplete"},
        {"end 2 5 13", "end 1 5 13", "incomplete"},
        {"KOVRANEX-TAPE-DIRECTORY 2", "KOVRANEX-TAPE-DIRECTORY 3", "version 1 or 2"},
        {"member 1 1 - -", "member 1 1 - 7", "not a member line"},
        {"f 100 -5", "x 100 -5", "not a member line"},
        {"-5 a116c9ed", "-5 a116c9e", "not a member line"},
        {"-5 a116c9ed", "-5 a116c9ed0", "not a member line"},
        {"-5 a116c9ed", "-5 a116c9eg", "not a member line"},
        {" 10240 \"/home", " 0 \"/home", "not a tape line"},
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

// A save of the tapes as they were read over the file they were read from
// writes nothing (the file stays, synced); whatever else the file now holds,
// or whatever the read left out of it, it is written as the caller holds it.
TEST(TapeDirectoryFile, ASaveOfWhatWasReadWritesOnlyWhatTheFileDoesNotHold) {
    char pattern[] = "/tmp/kovranex-kit-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, file = dir + "/tapes.dir";
    auto put = [&](const std::string& text) { ASSERT_EQ(kit::replaceFile(file, text), 0); };
    // A write puts a new file in the old one's place, so a changed inode number shows that one
    // took place, even when the contents are the same.
    auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        return st.st_ino;
    };
    const std::string good = formatDirectory(sample());
    std::string changedLine = good;
    changedLine.replace(changedLine.find("\"spans\""), 7, "\"spanz\"");
    const std::string version1 =
        "KOVRANEX-TAPE-DIRECTORY 1\nfile 1 0 12 0 plain\nmember 1 0 0 0 d 0 5 \"a/\"\nend 1 1\n";
    // The save writes only the members held, so after a load with this filter the other members
    // are gone from the file.
    const MemberFilter onlyLinks = [](std::string_view name) { return name == "kit_files/a link"; };
    const struct {
        const char* what;
        std::string text;
        // An empty filter keeps every member.
        MemberFilter keep;
        bool replacedAfterTheRead;
        bool written;
    } cases[] = {
        {"as written", good, {}, false, false},
        {"replaced since the read", good, {}, true, true},
        {"a member line changed", changedLine, {}, false, true},
        {"members passed over", good, onlyLinks, false, true},
        {"of version 1", version1, {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.text);
        TapeDirectory loaded;
        bool exists = false;
        std::string why;
        ASSERT_TRUE(loadDirectory(file, loaded, exists, why, c.keep)) << why;
        // The file now holds only the second tape. The save does not merge the two: it puts back
        // everything that was loaded.
        if (c.replacedAfterTheRead) put(formatDirectory(TapeDirectory{{sample().tapes[1]}, {}, {}}));
        // Taken after the replacement above, so that only the save itself can change it.
        const ino_t before = inode();
        ASSERT_TRUE(saveDirectory(file, loaded, why, true)) << why;
        EXPECT_EQ(inode() != before, c.written);
        std::ifstream in(file, std::ios::binary);
        // Holds whether or not a write was needed; the version 1 file ends up as version 2 text.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), formatDirectory(loaded));
    }
    std::filesystem::remove_all(dir);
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
    // A tar archive ends in blocks of zeros, so such a block must not be read as a label either.
    std::vector<uint8_t> zeros(512, 0);
    VolumeLabel back;
    EXPECT_FALSE(parseLabel(zeros.data(), zeros.size(), back));
}

TEST(DumpFile, ReadBackAndCutOnesRefused) {
    DumpTimes times;
    // A nanosecond count of 5 comes back right only if its leading zeros are kept.
    times.full = timespec{1700000000, 5};
    times.incremental = timespec{1700000100, 999999999};
    std::string dump = formatDump(times);
    DumpTimes back;
    std::string why;
    ASSERT_TRUE(parseDump(dump, back, why)) << why;
    EXPECT_EQ(back.full->tv_nsec, 5);
    EXPECT_EQ(back.incremental->tv_sec, 1700000100);
    // Even the loss of the last byte alone is noticed.
    EXPECT_FALSE(parseDump(dump.substr(0, dump.size() - 1), back, why));
}

}  // namespace
}  // namespace kit::tar
