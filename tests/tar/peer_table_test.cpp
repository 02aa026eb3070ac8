// The round-trip table: each row a small tree of one kind of tricky
// thing, each column one direction.  TAR.EXE writes and GNU tar, bsdtar
// and python's tarfile restore; they write (pax, gnu, ustar where the row
// fits) and TAR.EXE lists, compares and restores.  Every cell gives back
// what was saved, aspect for aspect, but for the limits named below: each
// one a thing that peer itself cannot store or restore.
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>

#include "tests/tar/tar_fixture.h"
#include "tests/tar/tree_snapshot.h"

namespace tartest {
namespace {

// The values index kPeerNames, so both must keep the same order.
enum Peer { kGnu, kBsd, kPython };
const char* const kPeerNames[] = {"GNU tar", "bsdtar", "python"};
// Each format is one bit, so that a row can name several in one mask. The same values index the
// tables of format names, which is why those have an empty slot 3: it would be pax and gnu
// together.
enum Format { kPax = 1, kGnuFormat = 2, kUstar = 4 };

struct Column {
    Peer peer;
    Format format;  // the format the peer writes in; 0: the peer reads ours
    std::string name() const {
        static const char* const formats[] = {"", "pax", "gnu", "", "ustar"};
        return format == 0 ? std::string("TAR.EXE > ") + kPeerNames[peer]
                           : std::string(kPeerNames[peer]) + " " + formats[format] + " > TAR.EXE";
    }
};

// The first three columns are peers reading what TAR.EXE wrote; the other nine are each peer
// writing each of the three formats.
const Column kColumns[] = {
    {kGnu, Format(0)},  {kBsd, Format(0)}, {kPython, Format(0)},  {kGnu, kPax},
    {kGnu, kGnuFormat}, {kGnu, kUstar},    {kBsd, kPax},          {kBsd, kGnuFormat},
    {kBsd, kUstar},     {kPython, kPax},   {kPython, kGnuFormat}, {kPython, kUstar},
};

// What a peer cannot do, for a row: the aspects of the snapshot and the
// reasons of TAR.EXE's compare it leaves out.
struct Limit {
    const char* row;  // nullptr: every row
    Peer peer;
    // The limit is matched against the direction limitsOf works out from the column's format: 0
    // when that is zero, otherwise 1.
    int direction;  // 0: reading ours, 1: writing for us, 2: both
    std::set<std::string> aspects;
    // Texts as they stand after the last ": " in a line of TAR.EXE's compare; a line with another
    // reason still fails the cell.
    std::set<std::string> compareReasons;
    const char* why;
};

// Rows are named here as the fixture spells them, with dashes for blanks: "xattr-names" is the row
// "xattr names". A name that matches no row would leave its limit without effect. All entries that
// match a cell add up.
const Limit kLimits[] = {
    {nullptr,
     kPython,
     2,
     {"xattr", "acl"},
     {"extended attributes differ", "ACLs differ"},
     "python's tarfile reads and restores no extended attributes and no ACLs"},
    {nullptr, kPython, 0, {"mtime.ns"}, {}, "python's tarfile sets times as floats, to about a microsecond"},
    {nullptr,
     kPython,
     1,
     {"mtime.ns", "link-mtime.ns"},
     {"modification time differs"},
     "python's tarfile writes times as floats, to about a microsecond"},
    {nullptr, kPython, 0, {"link-mtime"}, {}, "python's tarfile sets no time on a symbolic link"},
    {"acls",
     kPython,
     2,
     {"mode"},
     {},
     "python's tarfile restores no ACL: the mode it gives gives no one more than the ACL did"},
    {"times",
     kBsd,
     0,
     {"mtime"},
     {},
     "libarchive 3.6.2 reads a time before 1970 with a fraction with its sign lost (-0.75 as +0.75)"},
    {"times",
     kBsd,
     1,
     {"mtime"},
     {"modification time differs"},
     "libarchive 3.6.2 writes a time before 1970 with a fraction a second early (-0.75 as -1.25)"},
    {"xattr-names",
     kBsd,
     0,
     {"xattr"},
     {},
     "libarchive 3.6.2 takes SCHILY.xattr names as written: %25 and %3D come back as they are"},
};

// What a format cannot hold, whoever writes it.
bool wholeSeconds(Format format) { return format == kGnuFormat || format == kUstar; }
// Who writes every hole as data: python's tarfile, bsdtar in gnu and
// ustar, GNU tar in ustar.  Their trees are made small.
bool holesAsData(Peer peer, Format format) {
    // Decides two things for a cell: the tree is made small, and holes are left out of the
    // comparison. It is false whenever the peer reads our archive, so those cells keep the full
    // sizes and must give the holes back.
    return format != 0 && (peer == kPython || format == kUstar || (peer == kBsd && format == kGnuFormat));
}

struct Row {
    const char* name;
    // Only columns in which a peer writes are chosen by this mask; the three that read our archive
    // run for every row.
    int formats;  // the formats that hold what the row is about
    // Makes the tree in dir; small: for a peer that reads holes as data.
    std::function<void(const std::string& dir, bool small)> make;
    // Why the row cannot be made here, or nullptr.
    std::function<const char*(const std::string& dir)> unavailable = {};
};

// GoogleTest finds this by the type of its argument and prints the row's name for a parameter
// instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

void at(const std::string& path, const std::string& bytes, unsigned mode = 0644) { writeFile(path, bytes, mode); }

void setTime(const std::string& path, time_t seconds, long nanoseconds) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    // Without AT_SYMLINK_NOFOLLOW the time would go to a link's target, and a link to nothing
    // could not be given one.
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A name of exactly length bytes below the archive's root, dir's name
// (rowName) first.
std::string nameOf(const std::string& rowName, size_t length, char fill) {
    // Whole components of 199 bytes are added while more than 200 bytes would remain after the
    // next slash; the last component takes the rest, 1 to 200 bytes, and so stays below the usual
    // limit of 255. For "long-names" (10 bytes) and 256, one component gives 210, then a slash and
    // 45 bytes make 256. The length must exceed the row's name by at least 2, or the subtraction
    // below leaves an empty name or wraps round.
    std::string name = rowName;
    while (name.size() + 1 + 200 < length) name += "/" + std::string(199, fill);
    name += "/" + std::string(length - name.size() - 1, fill);
    return name;
}

void sparse(const std::string& path, off_t size, const std::vector<std::pair<off_t, std::string>>& pieces) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (const auto& [offset, bytes] : pieces)
        if (pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
    // Nothing is written between the pieces or after the last one; extending the file here leaves
    // the tail as a hole. The size must reach the end of the last piece, or that piece is cut.
    if (ftruncate(fd, size) != 0) ADD_FAILURE();
    close(fd);
}

bool setAcl(const std::string& path, acl_type_t type, const char* text) {
    acl_t acl = acl_from_text(text);
    // False when the text cannot be parsed, as with a user unknown here, and when the file system
    // refuses the ACL.
    bool ok = acl && acl_set_file(path.c_str(), type, acl) == 0;
    acl_free(acl);
    return ok;
}

const char* noTrustedXattrs(const std::string& dir) {
    std::string probe = dir + "/.probe";
    if (symlink("x", probe.c_str()) != 0) return "cannot make a symbolic link";
    // Linux allows no user.* attributes on symbolic links, so the rows use trusted.*, which needs
    // privilege as well as a file system that keeps them. The probe points at nothing, which does
    // not matter as lsetxattr works on the link itself.
    bool ok = lsetxattr(probe.c_str(), "trusted.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return ok ? nullptr : "the file system keeps no trusted.* attributes on symbolic links here";
}

const char* noAcls(const std::string& dir) {
    // The ACL stays on dir after the probe. It is an access ACL, and only default ACLs pass to
    // what is made inside.
    return setAcl(dir, ACL_TYPE_ACCESS, "u::rwx,u:nobody:r-x,g::r-x,m::r-x,o::r-x")
               ? nullptr
               : "the file system keeps no ACLs here";
}

const Row kRows[] = {
    {"long names", kPax | kGnuFormat,
     [](const std::string& dir, bool) {
         // The length counts from the row's name, as the archive stores it, so the paths are built
         // from the directory above and not from dir.
         std::string parent = dir.substr(0, dir.rfind('/'));
         std::string row = dir.substr(dir.rfind('/') + 1);
         // The ustar header has 100 bytes for a name and 155 for a prefix, which with the slash
         // between them make 256. The last length comes near Linux's limit of 4096 for a whole
         // path, leaving some 90 bytes for the directory above.
         size_t lengths[] = {100, 101, 155, 256, 4000};
         char fill = 'a';
         for (size_t length : lengths) {
             std::string name = nameOf(row, length, fill++);
             std::string path = parent + "/" + name;
             makeDirs(path.substr(0, path.rfind('/')));
             at(path, "length " + std::to_string(length) + "\n");
         }
     }},
    {"odd bytes", kPax | kGnuFormat | kUstar,
     [](const std::string& dir, bool) {
         // These bytes are not valid UTF-8, the encoding pax records are meant to have, so the
         // names must pass through as bytes.
         at(dir + "/not utf-8 \xff\xfe", "latin\n");
         makeDirs(dir + "/d\xe9j\xe0");
         at(dir + "/d\xe9j\xe0/caf\xe9", "cafe\n");
         at(dir + "/new\nline", "newline\n");
         // Characters that a program could take for a pattern, an escape or a separator if it did
         // not use the name literally.
         for (const char* name : {"star*", "q?mark", "[ab]", "back\\slash", "tab\there", " lead blank"})
             at(dir + "/" + name, std::string(name) + "\n");
     }},
    {"9 GiB sparse", kPax | kGnuFormat,
     [](const std::string& dir, bool small) {
         // 9 GiB is more than the 8 GiB that eleven octal digits of a header's size field can
         // state, so ustar is not among the formats. The small tree has 64 MiB.
         off_t size = small ? off_t{64} << 20 : off_t{9} << 30;
         // The last piece is 3 bytes at size - 3, so the file ends in data; the one below ends in
         // a hole.
         sparse(dir + "/big", size, {{0, "start"}, {size / 2, "middle"}, {size - 3, "end"}});
         sparse(dir + "/two", size / 3, {{4096 * 3, std::string(10000, 'x')}});
     }},
    {"all hole", kPax | kGnuFormat | kUstar,
     [](const std::string& dir, bool small) {
         // No pieces at all: a file with a size but no data to store.
         sparse(dir + "/hole", small ? off_t{8} << 20 : off_t{200} << 20, {});
         at(dir + "/beside", "data\n");
     }},
    {"times", kPax,
     [](const std::string& dir, bool) {
         // The times go past the ranges of older fields: 2208988800 is beyond a signed 32-bit
         // count, and 9999999999 beyond 8589934591, the most that eleven octal digits hold. As in
         // PaxTime, nanoseconds count forward from the second below.
         struct {
             const char* name;
             time_t seconds;
             long nanoseconds;
         } times[] = {
             {"before 1970 by 0.75 s", -1, 250000000},
             {"1938", -1000000001, 876543211},
             {"2040", 2208988800, 987654321},
             {"2286", 9999999999, 500000000},
             {"fraction", 1700000000, 1},
             {"whole", 1700000000, 0},
         };
         for (const auto& t : times) {
             at(dir + "/" + t.name, t.name);
             setTime(dir + "/" + t.name, t.seconds, t.nanoseconds);
         }
         // Set last, since making the files above changes the directory's own time.
         setTime(dir, 1600000000, 123456789);
     }},
    {"big ids", kPax | kGnuFormat,
     [](const std::string& dir, bool) {
         at(dir + "/above", "ids\n");
         // 2097152 is the first id that does not fit the seven octal digits of a header's id
         // field, which end at 2097151.
         if (lchown((dir + "/above").c_str(), 2097152, 3000001) != 0) ADD_FAILURE() << "cannot chown";
         at(dir + "/far", "ids\n");
         if (lchown((dir + "/far").c_str(), 40000000, 40000001) != 0) ADD_FAILURE() << "cannot chown";
     }},
    {"symlinks", kPax,
     [](const std::string& dir, bool) {
         at(dir + "/plain", "plain\n");
         // At 301 bytes the target is longer than the header's 100-byte link name. Nothing exists
         // under it, so a program that follows the link instead of storing it fails.
         std::string target = std::string(150, 't') + "/" + std::string(150, 'u');
         if (symlink(target.c_str(), (dir + "/long target").c_str()) != 0) ADD_FAILURE() << "cannot symlink";
         if (symlink("plain", (dir + "/tagged").c_str()) != 0) ADD_FAILURE() << "cannot symlink";
         // The attribute is set on the link; setxattr would put it on plain.
         lsetxattr((dir + "/tagged").c_str(), "trusted.kind", "link", 4, 0);
         lsetxattr((dir + "/long target").c_str(), "trusted.long", "yes", 3, 0);
         setTime(dir + "/tagged", 1500000000, 5);
     },
     noTrustedXattrs},
    {"fifos and devices", kPax,
     [](const std::string& dir, bool) {
         mkfifo((dir + "/fifo").c_str(), 0640);
         mknod((dir + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3));
         mknod((dir + "/loop").c_str(), S_IFBLK | 0660, makedev(7, 200));
         // Both numbers are past 255, the end of the old 8-bit ones, and fit the 12 bits (4095)
         // and 20 bits (1048575) that Linux gives them.
         mknod((dir + "/wide").c_str(), S_IFCHR | 0600, makedev(4000, 1000000));
         for (const char* name : {"fifo", "null", "loop", "wide"})
             lsetxattr((dir + "/" + name).c_str(), "trusted.label", name, std::strlen(name), 0);
     },
     noTrustedXattrs},
    {"xattr names", kPax,
     [](const std::string& dir, bool) {
         at(dir + "/named", "names\n");
         // The first and third names look escaped already: user.p%25q must come back with its %25,
         // not as user.p%q. The binary value has a zero, an equals sign and a newline inside, so a
         // reader must go by the record's length and not stop at any of them.
         const std::pair<const char*, std::string> xattrs[] = {
             {"user.pct%41", "one"},
             {"user.k=v with space", "two"},
             {"user.p%25q", "three"},
             {"user.plain", "four"},
             {"user.binary", std::string("\0\x01\xff=\n", 5)},
         };
         for (const auto& [name, value] : xattrs)
             if (setxattr((dir + "/named").c_str(), name, value.data(), value.size(), 0) != 0) ADD_FAILURE() << name;
         setxattr(dir.c_str(), "user.on a=dir", "d", 1, 0);
     },
     [](const std::string& dir) -> const char* {
         // The probe is removed again, and a failure to remove it also counts as unavailable.
         return setxattr(dir.c_str(), "user.probe", "1", 1, 0) == 0 && removexattr(dir.c_str(), "user.probe") == 0
                    ? nullptr
                    : "the file system keeps no user.* attributes here";
     }},
    {"acls", kPax,
     [](const std::string& dir, bool) {
         at(dir + "/before", "made before the default ACL\n");
         at(dir + "/narrow", "group r--, mask rwx\n", 0674);
         // With a mask present, the group bits of the mode show the mask: 0674 here, though the
         // group itself has only r--. A restore of the mode without the ACL would give the group
         // rwx.
         setAcl(dir + "/narrow", ACL_TYPE_ACCESS, "u::rw-,u:nobody:r--,g::r--,m::rwx,o::r--");
         makeDirs(dir + "/shared");
         setAcl(dir + "/shared", ACL_TYPE_ACCESS, "u::rwx,u:nobody:rwx,g::r-x,m::rwx,o::r-x");
         // Must come before the file below is made, as a default ACL is copied to new files only.
         setAcl(dir + "/shared", ACL_TYPE_DEFAULT, "u::rwx,u:nobody:rw-,g::r-x,g:nogroup:r--,m::rwx,o::---");
         at(dir + "/shared/inherits", "inherits\n");
         at(dir + "/plain", "no ACL\n");
     },
     noAcls},
    {"hard links", kPax | kGnuFormat | kUstar,
     [](const std::string& dir, bool) {
         // Two sets of linked names, each with a name in dir and another in sub, so links have to
         // hold across directories.
         at(dir + "/one", "three names\n");
         if (link((dir + "/one").c_str(), (dir + "/two").c_str()) != 0) ADD_FAILURE() << "cannot link";
         makeDirs(dir + "/sub");
         if (link((dir + "/one").c_str(), (dir + "/sub/three").c_str()) != 0) ADD_FAILURE() << "cannot link";
         at(dir + "/sub/a", "two names\n");
         if (link((dir + "/sub/a").c_str(), (dir + "/b").c_str()) != 0) ADD_FAILURE() << "cannot link";
     }},
};

class PeerTable : public TarTest, public ::testing::WithParamInterface<Row> {
protected:
    std::string rowName;

    std::string python() const { return PYTHON3; }

    // The tree, made anew for each column: a peer may need the small one.
    std::string makeTree(bool small) {
        const Row& row = GetParam();
        std::string dir = home + "/" + rowName;
        // What the last column left must go first: link, symlink and mknod fail on names that
        // exist, and a full-sized tree could stay under a small one.
        std::string command = "rm -rf '" + dir + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE();
        makeDirs(dir);
        row.make(dir, small);
        return dir;
    }

    // What the peer cannot do here, in this direction.
    void limitsOf(Peer peer, Format format, std::set<std::string>& aspects, std::set<std::string>& reasons) const {
        int direction = format == 0 ? 0 : 1;
        // The gnu and ustar formats hold whole seconds; their writers
        // store a hole as zeros, which come back as zeros.
        if (wholeSeconds(format)) aspects.insert({"mtime.ns", "link-mtime.ns"});
        if (holesAsData(peer, format)) aspects.insert("holes");
        for (const Limit& l : kLimits) {
            if (l.peer != peer || (l.direction != 2 && l.direction != direction)) continue;
            if (l.row && rowName != l.row) continue;
            // Added to what the format already put there, so a cell is excused from the union of
            // both.
            aspects.insert(l.aspects.begin(), l.aspects.end());
            reasons.insert(l.compareReasons.begin(), l.compareReasons.end());
        }
    }

    // The peer's archive of the row, written in format.
    Outcome peerWrites(Peer peer, Format format, const std::string& archive) {
        // Indexed by the Format value. Each program has its own word for the same format: pax is
        // "posix" to GNU tar, and gnu is "gnutar" to bsdtar.
        static const char* const gnuFormats[] = {"", "posix", "gnu", "", "ustar"};
        static const char* const bsdFormats[] = {"", "pax", "gnutar", "", "ustar"};
        static const char* const pyFormats[] = {"", "PAX_FORMAT", "GNU_FORMAT", "", "USTAR_FORMAT"};
        if (peer == kGnu) {
            std::vector<std::string> args = {"--format=" + std::string(gnuFormats[format])};
            // GNU tar stores holes as such only outside ustar, which agrees with holesAsData.
            if (format != kUstar) args.push_back("--sparse");
            // Attributes and ACLs travel in pax records, so GNU tar is asked for them in that
            // format alone.
            if (format == kPax) args.insert(args.end(), {"--xattrs", "--xattrs-include=*", "--acls"});
            // The name is relative and the program runs in home, so members begin with the row's
            // name and restore to that directory below any destination.
            args.insert(args.end(), {"-cf", archive, rowName});
            return gnuTar(args, home);
        }
        if (peer == kBsd)
            return bsdtar(
                {"--format=" + std::string(bsdFormats[format]), "--xattrs", "--acls", "-cf", archive, rowName}, home);
        return runIn(home, python(),
                     {"-c",
                      "import sys, tarfile\n"
                      "with tarfile.open(sys.argv[1], 'w', format=tarfile." +
                          std::string(pyFormats[format]) +
                          ") as t:\n"
                          "    t.add(sys.argv[2])\n",
                      archive, rowName},
                     env());
    }

    Outcome peerReads(Peer peer, const std::string& archive, const std::string& into) {
        // GNU tar warns of implausibly old times and the like; the option silences that, since the
        // cell requires an empty error output.
        if (peer == kGnu)
            return gnuTar({"--xattrs", "--xattrs-include=*", "--acls", "--warning=no-timestamp", "-xpf", archive},
                          into);
        if (peer == kBsd) return bsdtar({"--xattrs", "--acls", "-xpf", archive}, into);
        // With errorlevel=2 tarfile raises an exception for errors it would otherwise pass over,
        // so a member it cannot restore fails the run.
        return runIn(into, python(),
                     {"-c",
                      "import sys, tarfile\n"
                      "with tarfile.open(sys.argv[1], errorlevel=2) as t:\n"
                      "    t.extractall('.')\n",
                      archive},
                     env());
    }

    void SetUp() override {
        TarTest::SetUp();
        // The row's directory: its name with blanks as dashes, one word.
        rowName = GetParam().name;
        // The name goes unquoted into TAR.EXE's command line, where a blank would split it, and
        // kLimits is matched against this form.
        std::replace(rowName.begin(), rowName.end(), ' ', '-');
        // The check runs on home before any tree exists, so a row that cannot be made here is
        // skipped whole, not cell by cell.
        if (GetParam().unavailable)
            if (const char* why = GetParam().unavailable(home)) GTEST_SKIP() << why;
    }
};

TEST_P(PeerTable, EveryCellGivesBackWhatWasSavedButForTheNamedLimitsOfThePeer) {
    const Row& row = GetParam();
    int cell = 0;
    for (const Column& column : kColumns) {
        if (column.format != 0 && !(row.formats & column.format)) continue;
        SCOPED_TRACE(column.name());
        ++cell;
        std::string source = makeTree(holesAsData(column.peer, column.format));
        // Taken before any program reads the tree, and held against the restored copy at the end
        // of the cell.
        Snapshot saved = snapshotTree(source);
        std::set<std::string> aspects, reasons;
        limitsOf(column.peer, column.format, aspects, reasons);
        std::string into = root + "/cell" + std::to_string(cell);
        makeDirs(into);
        // Each cell starts with an empty tape and no state file, so that tape file 0 below is this
        // cell's archive and not an earlier one's.
        writeFile(tape, "");
        unlink((tape + ".state").c_str());
        if (column.format == 0) {
            Outcome created = tar("-c -p C:/" + rowName);
            // The ASSERTs on making an archive end the whole row, later columns included; the
            // EXPECTs let the other columns run on.
            ASSERT_EQ(created.rc, 0) << created.err;
            std::string archive = tapeFileAsArchive(0, "ours.tar");
            Outcome read = peerReads(column.peer, archive, into);
            EXPECT_EQ(read.rc, 0) << read.err;
            EXPECT_EQ(read.err, "");
        } else {
            std::string archive = root + "/theirs.tar";
            Outcome made = peerWrites(column.peer, column.format, archive);
            ASSERT_EQ(made.rc, 0) << made.err;
            writeImage(tape, {readFile(archive)});
            Outcome listed = tar("-t -p");
            EXPECT_EQ(listed.rc, 0) << listed.err;
            EXPECT_EQ(lines(listed.out).size(), saved.size() + 1) << listed.out;  // the heading, each member
            // Compares with the source still in home, so it needs the tree that the peer has just
            // archived, unchanged.
            Outcome compared = tar("-d -p");
            std::vector<std::string> differences;
            for (const std::string& line : lines(compared.out)) {
                // The last ": " is taken, since a member's name may contain one itself. A line
                // without any counts as a difference unless it is the summary, which starts with
                // "Compared ".
                size_t colon = line.rfind(": ");
                if (line.rfind("Compared ", 0) == 0 ||
                    (colon != std::string::npos && reasons.count(line.substr(colon + 2))))
                    continue;
                differences.push_back(line);
            }
            EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences) << compared.err;
            // A result of 1 passes only where a limit names a compare reason for this cell;
            // elsewhere the compare must end with 0 even if no line was left over.
            EXPECT_TRUE(compared.rc == 0 || (compared.rc == 1 && !reasons.empty())) << compared.out << compared.err;
            Outcome extracted = tar("-x -p", into);
            EXPECT_EQ(extracted.rc, 0) << extracted.err;
        }
        // Whatever the snapshots disagree on outside the excused aspects is listed, so one failure
        // shows all that a cell lost.
        std::vector<std::string> lost = snapshotDifferences(saved, snapshotTree(into + "/" + rowName), aspects);
        EXPECT_TRUE(lost.empty()) << testing::PrintToString(lost);
        std::string command = "rm -rf '" + into + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerTable, ::testing::ValuesIn(kRows), [](const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    // GoogleTest takes only letters, digits and underscores here: "9 GiB sparse" becomes
    // "9_GiB_sparse". Rows must still differ after this change. The cast is needed because isalnum
    // is undefined for negative values.
    for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

}  // namespace
}  // namespace tartest
