// The quick restore on a drive of another host: TAR.EXE's create with a
// tape directory and its "-x -D" run in this process on the remote drive,
// over the server double in front of a drive that answers as st does.  The
// protocol carries no block address, so the directory knows no locator and
// the restore spaces tape files and records to the members from where the
// tape stands, rewinding only for the first archive's identity; it reads
// only the members' records (and the few that check the tape is the
// directory's), and the files come back as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "kit/remote/remote_tape.h"
#include "kit/tar/files/tape_directory.h"
#include "tests/kit/kit_fixture.h"
#include "tests/kit/st_double.h"
#include "tests/kit/tar_in_process.h"
#include "tests/remote/remote_fixture.h"

using namespace remotetest;

namespace {

// The host's drive behind the server double, each program run a session
// of its own.
struct DriveRig {
    kittest::StDouble drive;
    RmtServerDouble server{drive};

    // TAR.EXE's words on the drive, run in cwd; its exit status.
    int tar(const std::vector<std::string>& words, const std::string& cwd) {
        kit::media::OpenedTape tape;
        auto reconnect = [this](std::unique_ptr<kit::remote::RmtClient>& client, std::string&) {
            client = sessionWith(server);
            return 0;
        };
        kit::media::TapeResult opened = kit::remote::openRemoteDrive(sessionWith(server), reconnect, "backup:/dev/nst0",
                                                                     kit::media::TapeAccess::ReadWrite, 0, tape);
        EXPECT_TRUE(opened.ok()) << opened.detail;
        if (!opened.ok()) return -1;
        int status = kittest::runTarInProcess(*tape.medium, words, cwd);
        kit::media::TapeResult closed = tape.medium->close();
        EXPECT_TRUE(closed.ok()) << closed.detail;
        return status;
    }
};

long records(const std::string& shape) {
    std::istringstream items(shape);
    long n = 0;
    for (std::string item; items >> item;) n += item[0] == 'R' ? 1 : 0;
    return n;
}

// The tape motion a run asked of the drive: its mtio operations by name
// ("MTFSF 2"), in order, and its reads.
struct Motion {
    std::vector<std::string> ops;
    long reads = 0;

    long count(const std::string& name) const {
        return std::count_if(ops.begin(), ops.end(),
                             [&](const std::string& op) { return op.rfind(name + " ", 0) == 0; });
    }
    std::vector<std::string> named(const std::string& name) const {
        std::vector<std::string> out;
        std::copy_if(ops.begin(), ops.end(), std::back_inserter(out),
                     [&](const std::string& op) { return op.rfind(name + " ", 0) == 0; });
        return out;
    }
    // Whether the operations hold these, in this order (others between).
    bool holdsInOrder(const std::vector<std::string>& wanted) const {
        auto at = ops.begin();
        for (const std::string& w : wanted) {
            at = std::find(at, ops.end(), w);
            if (at == ops.end()) return false;
            ++at;
        }
        return true;
    }
};

Motion motionOf(const std::vector<std::string>& sent) {
    static const struct {
        int op;
        const char* name;
    } names[] = {{MTREW, "MTREW"},   {MTFSF, "MTFSF"},   {MTBSF, "MTBSF"},      {MTFSR, "MTFSR"},
                 {MTBSR, "MTBSR"},   {MTEOM, "MTEOM"},   {MTSEEK, "MTSEEK"},    {MTFSFM, "MTFSFM"},
                 {MTBSFM, "MTBSFM"}, {MTOFFL, "MTOFFL"}, {MTSETBLK, "MTSETBLK"}};
    Motion m;
    for (const std::string& r : sent) {
        EXPECT_NE(r[0], 'W') << "nothing written: " << r;
        if (r[0] == 'R') {
            EXPECT_EQ(r, "R10240") << "a whole record of the archive's size";
            ++m.reads;
        }
        if (r[0] != 'I') continue;
        int op = std::stoi(r.substr(1));
        std::string name = "MT?" + std::to_string(op);
        for (const auto& n : names)
            if (n.op == op) name = n.name;
        EXPECT_NE(name.rfind("MT?", 0), 0u) << "an mtio operation not in the table: " << r;
        if (name != "MTSETBLK") m.ops.push_back(name + r.substr(r.find(' ')));
    }
    return m;
}

// A place of the directory by the member's original path.
const kit::tar::DirectoryMember& memberAt(const kit::tar::DirectoryTape& known, const std::string& original) {
    auto found = std::find_if(known.members.begin(), known.members.end(),
                              [&](const kit::tar::DirectoryMember& m) { return "/" + m.name == original; });
    EXPECT_NE(found, known.members.end()) << original;
    return *found;
}

// What a quick restore of these members must ask of a drive that cannot
// give block addresses, the tape standing at the end of data: one rewind
// (for the tape's identity, its first record), then forward only: to each
// member's tape file, whose first record it reads to check it, and to the
// member's record, in tape order, on to the end of that tape file to
// check its length, and, when the directory's last tape file held none of
// them, through that one to the end of data.  The spacing to the end of a
// member's tape file depends on how far the archive was read, so only the
// spacing that can be named is listed.
struct Expected {
    std::vector<std::string> files;    // every MTFSF, in order
    std::vector<std::string> records;  // the MTFSR that can be named, in order
    long ownRecords = 0;               // the records the members occupy
    long filesChecked = 0;             // whose first record and mark are read
};

Expected expectedFor(const kit::tar::DirectoryTape& known, std::vector<const kit::tar::DirectoryMember*> members) {
    std::sort(
        members.begin(), members.end(),
        [](const kit::tar::DirectoryMember* a, const kit::tar::DirectoryMember* b) { return a->place < b->place; });
    Expected e;
    long file = 0, block = 1;
    auto space = [&](long toFile, long toRecord) {
        if (toFile > file) {
            e.files.push_back("MTFSF " + std::to_string(toFile - file));
            block = 0;
        }
        if (block == 0) block = 1;  // its first record, read
        ++e.filesChecked;
        if (toRecord != block) e.records.push_back("MTFSR " + std::to_string(toRecord - block));
        file = toFile + 1;  // past its mark, once checked
        block = 0;
    };
    for (const kit::tar::DirectoryMember* m : members) {
        space(m->place.file, m->place.record);
        e.ownRecords += (m->size + 3 * 512 + 10239) / 10240 + 1;
    }
    const kit::tar::DirectoryFile& last = known.files.back();
    if (members.back()->place.file != last.file) space(last.file, last.records);
    return e;
}

TEST(RemoteDriveQuickRestore, GoesForwardOnlyToTheMembersAndReadsOnlyTheirRecords) {
    kittest::TempDir dir;
    for (const char* part : {"a", "b", "c", "out"}) mkdir((dir / part).c_str(), 0755);
    for (const char* part : {"a", "b", "c"})
        for (int i = 0; i < 8; ++i)
            std::ofstream(dir / part + "/f" + std::to_string(i), std::ios::binary)
                << std::string(5000 + 4000 * static_cast<size_t>(i), static_cast<char>('a' + i));
    const std::string directory = dir / "tape.dir";
    DriveRig rig;
    for (const char* part : {"a", "b", "c"}) ASSERT_EQ(rig.tar({"-c", "-D", directory, dir / part}, dir.path), 0);
    const long onTape = records(rig.drive.shape());

    kit::tar::TapeDirectory loaded;
    bool exists = false;
    std::string why;
    ASSERT_TRUE(kit::tar::loadDirectory(directory, loaded, exists, why)) << why;
    ASSERT_EQ(loaded.tapes.size(), 1u);
    const kit::tar::DirectoryTape& known = loaded.tapes[0];
    ASSERT_EQ(known.files.size(), 3u);
    for (const kit::tar::DirectoryFile& f : known.files) EXPECT_EQ(f.locator, -1) << "no block address comes over rmt";

    // Members of the first, the middle and the last tape file, and two of
    // different tape files, named out of tape order.
    const std::vector<std::vector<std::string>> cases = {{"a/f2"}, {"b/f5"}, {"c/f7"}, {"c/f1", "a/f3"}};
    for (const std::vector<std::string>& names : cases) {
        SCOPED_TRACE(names.front() + (names.size() > 1 ? " and " + names.back() : ""));
        std::vector<std::string> words = {"-x", "-D", directory};
        std::vector<const kit::tar::DirectoryMember*> members;
        for (const std::string& name : names) {
            words.push_back(dir / name);
            members.push_back(&memberAt(known, dir / name));
            ASSERT_GT(members.back()->place.record, 0) << "a member after the first of its tape file";
        }
        const Expected expected = expectedFor(known, members);

        std::string out = dir / "out";
        ASSERT_EQ(system(("rm -rf '" + out + "' && mkdir '" + out + "'").c_str()), 0);
        size_t before = rig.server.requests().size();
        ASSERT_EQ(rig.tar(words, out), 0);
        for (const std::string& name : names)
            EXPECT_EQ(kittest::readFile(out + (dir / name)), kittest::readFile(dir / name)) << name;

        std::vector<std::string> sent = rig.server.requests();
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
        const Motion motion = motionOf(sent);
        EXPECT_EQ(motion.count("MTREW"), 1) << "the tape stood at its end";
        for (const char* backward : {"MTBSF", "MTBSR", "MTBSFM", "MTSEEK", "MTEOM"})
            EXPECT_EQ(motion.count(backward), 0) << backward;
        EXPECT_EQ(motion.named("MTFSF"), expected.files);
        EXPECT_TRUE(motion.holdsInOrder(expected.records)) << ::testing::PrintToString(motion.ops);
        // Reading: the members' records (their headers take at most a few
        // blocks), the first record of each tape file checked (of the
        // first, the tape's identity) and the mark after it, and the end
        // of data after the last one.
        EXPECT_LE(motion.reads, expected.ownRecords + 2 * expected.filesChecked + 2)
            << "of " << onTape << " records on the tape";
        EXPECT_LT(motion.reads, onTape / 3);
    }
}

}  // namespace
