// The pax records TAR.EXE writes and reads itself: times before 1970 with
// a fraction (and the libarchive fault that makes it do so), extended
// attribute names as GNU tar writes them, and the origin comment.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include "kit/tar/records/archive_origin.h"
#include "kit/tar/records/pax_records.h"
#include "kit/tar/records/pax_times.h"
#include "kit/tar/records/pax_xattrs.h"

namespace kit::tar {
namespace {

TEST(PaxTimes, TextAndTimeGoBothWaysOnEitherSideOf1970) {
    // PaxTime holds whole seconds plus nanoseconds that count forward from them, so before 1970
    // the fraction is added to the lower second: -1 s and 250000000 ns make -0.75, and -1000000001
    // s with 876543211 ns make -1000000000.123456789. The text carries no trailing zeros, and no
    // point when the fraction is zero.
    const struct {
        PaxTime time;
        const char* text;
    } cases[] = {
        {{-1, 250000000}, "-0.75"},
        {{-2, 250000000}, "-1.75"},
        {{-1, 0}, "-1"},
        {{0, 0}, "0"},
        {{0, 1}, "0.000000001"},
        {{1700000000, 987654321}, "1700000000.987654321"},
        {{-1000000001, 876543211}, "-1000000000.123456789"},
        {{9999999999, 500000000}, "9999999999.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paxTimeText(c.time), c.text);
        PaxTime back;
        ASSERT_TRUE(parsePaxTime(c.text, back)) << c.text;
        EXPECT_EQ(back.seconds, c.time.seconds) << c.text;
        EXPECT_EQ(back.nanoseconds, c.time.nanoseconds) << c.text;
    }
    // Digits past the ninth are dropped, not rounded: rounding would give 123456790 here.
    PaxTime cut;
    ASSERT_TRUE(parsePaxTime("1.1234567899", cut));
    EXPECT_EQ(cut.nanoseconds, 123456789);
    // In turn: nothing, a sign alone, no digit before the point, a letter after the number, a
    // blank after it, two signs, and a number too large for 64 bits.
    for (const char* bad : {"", "-", ".5", "1.5x", "1 ", "--1", "99999999999999999999"}) {
        PaxTime t;
        EXPECT_FALSE(parsePaxTime(bad, t)) << bad;
    }
}

// libarchive 3.6.2 writes -0.75 s as "mtime=-1.25" and reads GNU tar's
// "mtime=-0.75" as +0.75.  When this test fails, libarchive does it right:
// pax_times.h and the time records of archive_stream.cpp can go.
TEST(PaxTimes, LibarchiveStillGetsAFractionBefore1970WrongBothWays) {
    archive* w = archive_write_new();
    archive_write_set_format_pax(w);
    std::vector<char> buffer(1 << 16);
    size_t used = 0;
    ASSERT_EQ(archive_write_open_memory(w, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "early");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, -1, 250000000);  // -0.75 s
    ASSERT_EQ(archive_write_header(w, e), ARCHIVE_OK);
    // Closing flushes what libarchive still holds, so used gives the full length only from here
    // on.
    archive_write_close(w);
    archive_write_free(w);
    std::string written(buffer.data(), used);
    // The seconds, -1, and the forward-counting fraction, .25, stand side by side as -1.25, though
    // together they mean -0.75.
    EXPECT_NE(written.find("mtime=-1.25\n"), std::string::npos) << "libarchive writes -0.75 right now";

    std::string data;
    appendPaxRecord(data, "mtime", "-0.75");
    // In written, block 0 is the header of the pax extended header, block 1 its records and block
    // 2 the member's own header. The first two are replaced by a header made from data, and block
    // 2 is kept as it was. This relies on libarchive's records fitting in one block.
    std::string tar = extendedHeader(written.data() + kTarBlock * 2, data) + written.substr(kTarBlock * 2, kTarBlock);
    // Two blocks of zeros mark the end of a tar archive.
    tar += std::string(2 * kTarBlock, '\0');
    archive* r = archive_read_new();
    archive_read_support_format_tar(r);
    ASSERT_EQ(archive_read_open_memory(r, tar.data(), tar.size()), ARCHIVE_OK);
    archive_entry* read = nullptr;
    ASSERT_EQ(archive_read_next_header(r, &read), ARCHIVE_OK) << archive_error_string(r);
    // The whole part, "-0", is zero as a number and so loses its sign, and the fraction is then
    // added forward: 0 s and 750000000 ns.
    EXPECT_EQ(archive_entry_mtime(read), 0) << "libarchive reads -0.75 right now";
    EXPECT_EQ(archive_entry_mtime_nsec(read), 750000000);
    // The entry in read belongs to the reader and goes with it; e was made by the test and is
    // freed on its own.
    archive_read_free(r);
    archive_entry_free(e);
}

TEST(PaxXattrs, NamesAsGnuTarWritesThemAndBsdtarsExactOnes) {
    // The last value is built with its length, as a plain literal would end at its first byte, a
    // zero.
    Xattrs xattrs = {{"user.k=v with space", "two"}, {"user.pct%41", "one"}, {"user.plain", std::string("\0\xff", 2)}};
    PaxRecords records = xattrRecords(xattrs);
    ASSERT_EQ(records.size(), 3u);
    // An equals sign in the name would end the record's key early, so it becomes %3D; blanks stay
    // as they are.
    EXPECT_EQ(records[0].key, "SCHILY.xattr.user.k%3Dv with space");
    // The percent sign is itself written as %25, or a reader that decodes names would turn %41
    // into another character.
    EXPECT_EQ(records[1].key, "SCHILY.xattr.user.pct%2541");
    EXPECT_EQ(xattrsOf(records), xattrs);
    // bsdtar writes both; its LIBARCHIVE.xattr records are the exact ones.
    PaxRecords bsdtar = {{"SCHILY.xattr.user.k", "v%20with%20space=two"},
                         {"LIBARCHIVE.xattr.user.k%3Dv%20with%20space", "dHdv"},
                         {"SCHILY.xattr.user.pct%2541", "one"},
                         {"LIBARCHIVE.xattr.user.pct%2541", "b25l"}};
    // The first SCHILY record was cut at the equals sign inside the name and by itself would give
    // an attribute user.k. It must not show up beside the exact one.
    EXPECT_EQ(xattrsOf(bsdtar), (Xattrs{{"user.k=v with space", "two"}, {"user.pct%41", "one"}}));
    EXPECT_EQ(xattrsOf({{"RHT.security.selinux", "label"}}), (Xattrs{{"security.selinux", "label"}}));
}

TEST(PaxRecordsText, RecordsAndOriginReadBackAsWritten) {
    std::string data;
    appendPaxRecord(data, "comment", originComment("/home/me/with blank"));
    // A record's length counts its own digits. Blank, key, equals sign, 95 bytes and newline make
    // 99; with two digits that is 101, which needs a third digit, so the record says 102.
    appendPaxRecord(data, "k", std::string(95, 'v'));  // its length crosses 100 as it is counted
    PaxRecords records;
    ASSERT_TRUE(parsePaxRecords(data, records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].value, std::string(95, 'v'));
    ArchiveOrigin origin;
    ASSERT_TRUE(parseOriginComment(records[0].value, origin));
    EXPECT_TRUE(origin.ours);
    EXPECT_EQ(origin.root, "/home/me/with blank");
    // An empty root is a valid origin and differs from a comment that is no origin at all, which
    // is refused below.
    ASSERT_TRUE(parseOriginComment(originComment(""), origin));
    EXPECT_EQ(origin.root, "");
    EXPECT_FALSE(parseOriginComment("made by someone else", origin));
    // The first claims 5 bytes but has 6, so it would end before its newline; the second has
    // neither equals sign nor newline; the third has no equals sign; the last has no number for
    // its length.
    for (const char* bad : {"5 a=b\n", "3 x", "10 novalue\n", "x a=b\n"}) {
        PaxRecords out;
        EXPECT_FALSE(parsePaxRecords(bad, out)) << bad;
    }
}

}  // namespace
}  // namespace kit::tar
