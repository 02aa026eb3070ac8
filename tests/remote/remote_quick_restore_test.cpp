// The quick restore on a drive of another host: TAR.EXE's create with a
// tape directory and its "-x -D" run in this process on the remote drive,
// over the server double in front of a drive that answers as st does.  The
// protocol carries no block address, so the directory knows no locator and
// the restore rewinds and spaces tape files and records to the member; it
// reads only that member's records (and the few that check the tape is the
// directory's), and the file comes back as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "command_line.h"
#include "operations.h"
#include "progress.h"
#include "remote_fixture.h"
#include "remote_tape.h"
#include "report.h"
#include "selection.h"
#include "st_double.h"
#include "tape_directory.h"

using namespace remotetest;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The host's drive behind the server double, each program run a session
// of its own.
struct DriveRig {
    kittest::StDouble drive;
    RmtServerDouble server{drive};

    // TAR.EXE's words on the drive, run in cwd; its exit status.
    int tar(const std::vector<std::string>& words, const std::string& cwd) {
        kit::OpenedTape tape;
        auto reconnect = [this](std::unique_ptr<kit::remote::RmtClient>& client, std::string&) {
            client = sessionWith(server);
            return 0;
        };
        kit::TapeResult opened = kit::remote::openRemoteDrive(sessionWith(server), reconnect, "backup:/dev/nst0",
                                                              kit::TapeAccess::ReadWrite, 0, tape);
        EXPECT_TRUE(opened.ok()) << opened.detail;
        if (!opened.ok()) return -1;
        tar::TarOptions options;
        std::string why;
        EXPECT_TRUE(tar::parseTarCommand(words, options, why)) << why;
        std::FILE* sink = std::fopen("/dev/null", "w");
        tar::Progress progress(sink, false);
        tar::Report report(sink, sink, progress);
        tar::Selection selection;
        EXPECT_TRUE(selection.load(options, report));
        char here[4096];
        EXPECT_NE(getcwd(here, sizeof here), nullptr);
        EXPECT_EQ(chdir(cwd.c_str()), 0);
        tar::TarRun run{options, *tape.medium, selection, report};
        if (options.operation == tar::Operation::Create) tar::createArchive(run);
        if (options.operation == tar::Operation::Extract) tar::extractArchives(run);
        EXPECT_EQ(chdir(here), 0);
        std::fclose(sink);
        kit::TapeResult closed = tape.medium->close();
        EXPECT_TRUE(closed.ok()) << closed.detail;
        return report.exitStatus();
    }
};

long records(const std::string& shape) {
    std::istringstream items(shape);
    long n = 0;
    for (std::string item; items >> item;) n += item[0] == 'R' ? 1 : 0;
    return n;
}

TEST(RemoteDriveQuickRestore, SpacesToTheMemberAndReadsOnlyItsRecords) {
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

    tar::TapeDirectory known;
    bool exists = false;
    std::string why;
    ASSERT_TRUE(tar::loadDirectory(directory, known, exists, why)) << why;
    for (const tar::DirectoryFile& f : known.files) EXPECT_EQ(f.locator, -1) << "no block address comes over rmt";

    // A member of the first, the middle and the last tape file.
    for (const char* member : {"a/f2", "b/f5", "c/f7"}) {
        SCOPED_TRACE(member);
        const std::string original = dir / member;
        auto found = std::find_if(known.members.begin(), known.members.end(),
                                  [&](const tar::DirectoryMember& m) { return "/" + m.name == original; });
        ASSERT_NE(found, known.members.end());
        const tar::TapePlace place = found->place;
        ASSERT_GT(place.record, 0) << "a member after the first of its tape file";

        std::string out = dir / "out";
        ASSERT_EQ(system(("rm -rf '" + out + "' && mkdir '" + out + "'").c_str()), 0);
        size_t before = rig.server.requests().size();
        ASSERT_EQ(rig.tar({"-x", "-D", directory, original}, out), 0);
        EXPECT_EQ(slurp(out + original), slurp(original));

        std::vector<std::string> sent = rig.server.requests();
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
        auto sentCount = [&](const std::string& request) { return std::count(sent.begin(), sent.end(), request); };
        // Spaced there: to its tape file (when not the first) and over the
        // records before it, never by a seek the drive cannot be given.
        if (place.file > 0) {
            EXPECT_GE(sentCount("I" + std::to_string(MTFSF) + " " + std::to_string(place.file)), 1);
        }
        EXPECT_EQ(sentCount("I" + std::to_string(MTFSR) + " " + std::to_string(place.record)), 1);
        EXPECT_EQ(
            std::count_if(sent.begin(), sent.end(),
                          [](const std::string& r) { return r.rfind("I" + std::to_string(MTSEEK) + " ", 0) == 0; }),
            0);
        // Nothing written; every read a whole record of the archive's size.
        long reads = 0;
        for (const std::string& r : sent) {
            EXPECT_NE(r[0], 'W') << r;
            if (r[0] == 'R') {
                EXPECT_EQ(r, "R10240");
                ++reads;
            }
        }
        // The member's records (its headers take at most a few blocks),
        // the first record of the tape (the directory's identity), the
        // mark after each tape file whose length is checked, and what
        // follows the last one.
        const long own = (found->size + 3 * 512 + 10239) / 10240 + 1;
        EXPECT_LE(reads, own + 4) << "of " << onTape << " records on the tape";
        EXPECT_LT(reads, onTape / 3);
    }
}

}  // namespace
