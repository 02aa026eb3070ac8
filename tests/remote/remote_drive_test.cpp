// A drive on another host: TAPE.EXE's words on the st drive carried over
// the protocol to the server double end in the same mtio calls on the
// host's drive, the same output and the same tape as on a local st drive;
// records travel whole; a position is found again by spacing; a session
// lost in the middle is an error, never data.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "kit/media/st_drive.h"
#include "kit/remote/remote_tape.h"
#include "kit/tape/tape_commands.h"
#include "tests/kit/st_double.h"
#include "tests/remote/remote_fixture.h"

using namespace remotetest;

namespace {

// The small tape: file 0 holds records of 100, 101 and 200 bytes, file 1
// records of 50 and 51, file 2 one of 7 bytes.
void smallTape(kittest::StDouble& drive) {
    drive.addRecords(100);
    drive.addRecords(101);
    drive.addRecords(200);
    drive.addMarks();
    drive.addRecords(50);
    drive.addRecords(51);
    drive.addMarks();
    drive.addRecords(7);
}

// The host's drive behind the server double.
struct RemoteRig {
    kittest::StDouble drive;
    RmtServerDouble server{drive};
    explicit RemoteRig(bool small = true) {
        if (small) smallTape(drive);
    }

    kit::media::TapeResult open(kit::media::OpenedTape& out,
                                kit::media::TapeAccess access = kit::media::TapeAccess::ReadWrite,
                                const std::string& device = "backup:/dev/nst0") {
        auto reconnect = [this](std::unique_ptr<kit::remote::RmtClient>& client, std::string&) {
            client = sessionWith(server);
            return 0;
        };
        return kit::remote::openRemoteDrive(sessionWith(server), reconnect, device, access, 0, out);
    }
};

struct WordsRun {
    std::string out, err;
    std::vector<int> rcs;
};

// Each word as one TAPE.EXE run: the drive opened as the word opens it,
// the word, the drive closed.
WordsRun runWords(const std::vector<std::string>& words,
                  const std::function<std::unique_ptr<kit::media::TapeMedium>(kit::media::TapeAccess)>& open) {
    WordsRun run;
    for (const std::string& text : words) {
        kit::tape::TapeCommand command;
        std::string why;
        EXPECT_TRUE(kit::tape::parseTapeCommand(kittest::split(text), command, why)) << why;
        auto medium = open(command.word->access);
        if (!medium) {
            run.rcs.push_back(-1);
            continue;
        }
        std::ostringstream out, err;
        run.rcs.push_back(kit::tape::runTapeCommand(*medium, command, out, err));
        if (kit::media::TapeResult r = medium->close(); !r.ok()) run.err += "close: " + r.detail + "\n";
        run.out += out.str();
        run.err += err.str();
    }
    return run;
}

// The calls the host's drive saw, but for the two the protocol does not
// carry (the lock is the drive's own exclusive open; there is no block
// address).
std::vector<std::string> carried(const std::vector<std::string>& calls) {
    std::vector<std::string> kept;
    for (const std::string& c : calls)
        if (c != "MTIOCPOS" && c != "flock") kept.push_back(c);
    return kept;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

const std::vector<std::vector<std::string>> kSequences = {
    {"LOAD"},
    {"UNLOAD", "INQ", "TELL"},
    {"INQ"},
    {"BLOCKSIZE 512"},
    {"BLOCKSIZE 0"},
    {"RET"},
    {"END", "REW"},
    {"FILE 1", "ERASE", "INQ"},
    {"FILE 1"},
    {"FILE 2", "FILE -1"},
    {"FILE 1", "BLOCK 1", "FILE -1"},
    {"FILE 2", "BLOCK 1", "FILE 0"},
    {"END", "FILE -2"},
    {"FILE 5"},
    {"FILE 1", "FILE -3"},
    {"BLOCK 2"},
    {"BLOCK 5"},
    {"FILE 1", "BLOCK 2", "BLOCK -1"},
    {"FILE 1", "BLOCK -1"},
    {"BLOCK 1", "BLOCK -4"},
    {"END", "BLOCK 1"},
    {"END", "TELL"},
    {"FILE 1", "BLOCK 1", "MARK", "REW", "END", "TELL"},
};

class RemoteDriveWords : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RemoteDriveWords, DoAsOnALocalDrive) {
    // The local twin of a drive over the protocol: no block address either.
    kittest::StDouble local;
    local.blockAddresses = false;
    smallTape(local);
    std::vector<std::string> words = GetParam();
    words.push_back("TELL");  // where each leaves the tape
    WordsRun here = runWords(words, [&](kit::media::TapeAccess access) -> std::unique_ptr<kit::media::TapeMedium> {
        std::unique_ptr<kit::media::StDrive> drive;
        EXPECT_TRUE(kit::media::StDrive::open(local, "/dev/nst0", access, 0, drive).ok());
        return drive;
    });

    RemoteRig remote;
    WordsRun there = runWords(words, [&](kit::media::TapeAccess access) -> std::unique_ptr<kit::media::TapeMedium> {
        kit::media::OpenedTape opened;
        kit::media::TapeResult r = remote.open(opened, access);
        EXPECT_TRUE(r.ok()) << r.detail;
        return std::move(opened.medium);
    });

    EXPECT_EQ(there.rcs, here.rcs);
    EXPECT_EQ(replaceAll(there.out, "backup:/dev/nst0", "/dev/nst0"), here.out);
    EXPECT_EQ(there.err, here.err);
    EXPECT_EQ(carried(remote.drive.calls), carried(local.calls));
    EXPECT_EQ(remote.drive.shape(), local.shape());
}

INSTANTIATE_TEST_SUITE_P(Words, RemoteDriveWords, ::testing::ValuesIn(kSequences), [](const auto& info) {
    std::string name;
    for (const std::string& w : info.param)
        for (char c : w) name += std::isalnum(static_cast<unsigned char>(c)) ? c : (c == '-' ? 'm' : '_');
    return name;
});

TEST(RemoteDrive, SendsEachOperationAsTheProtocolsRequest) {
    RemoteRig rig;
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.open(tape).ok());
    EXPECT_TRUE(tape.medium->spaceFiles(2).ok());
    kit::media::TapePosition p;
    EXPECT_TRUE(tape.medium->tell(p).ok());
    EXPECT_EQ(p.file, 2);
    EXPECT_EQ(p.block, 0);
    EXPECT_EQ(p.locator, -1);  // the protocol carries no block address
    EXPECT_TRUE(tape.medium->close().ok());
    std::vector<std::string> expected = {
        "O/dev/nst0 " + kit::remote::RmtClient::flagsText(O_RDWR),
        "S",  // tell() before the move, to count what was crossed
        "I" + std::to_string(MTFSF) + " 2",
        "S",
        "C",
    };
    EXPECT_EQ(rig.server.requests(), expected);
}

TEST(RemoteDrive, RecordsTravelWhole) {
    RemoteRig rig(false);
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.open(tape).ok());
    std::vector<uint8_t> record(10240);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(tape.medium->writeRecord(record.data(), record.size()).ok());
    ASSERT_TRUE(tape.medium->writeRecord(record.data(), 512).ok());
    ASSERT_TRUE(tape.medium->writeMark().ok());
    ASSERT_TRUE(tape.medium->rewind().ok());
    EXPECT_EQ(rig.drive.shape(), "R10240 R512 M");

    std::vector<uint8_t> got;
    // Too small a buffer: the drive passed the record; it is backed over.
    EXPECT_EQ(kittest::readInto(*tape.medium, got, 4096).condition, kit::media::TapeCondition::RecordTooLarge);
    EXPECT_TRUE(kittest::readInto(*tape.medium, got, 10240).ok());
    EXPECT_EQ(got, record);
    EXPECT_TRUE(kittest::readInto(*tape.medium, got, 10240).ok());
    EXPECT_EQ(got.size(), 512u);
    EXPECT_EQ(kittest::readInto(*tape.medium, got, 10240).condition, kit::media::TapeCondition::TapeMark);
    EXPECT_EQ(kittest::readInto(*tape.medium, got, 10240).condition, kit::media::TapeCondition::EndOfData);
}

// The conditions of a run of writes into the early warning and the end of
// the tape, then reads of a size the drive refuses and of one it takes.
std::vector<kit::media::TapeCondition> fillAndRead(kit::media::TapeMedium& tape) {
    std::vector<kit::media::TapeCondition> seen;
    std::vector<uint8_t> record(10240, 0x5A);
    for (int i = 0; i < 8; ++i) seen.push_back(tape.writeRecord(record.data(), record.size()).condition);
    seen.push_back(tape.rewind().condition);
    std::vector<uint8_t> got;
    seen.push_back(kittest::readInto(tape, got, 2 << 20).condition);
    seen.push_back(kittest::readInto(tape, got, 10240).condition);
    return seen;
}

TEST(RemoteDrive, MeetsTheEarlyWarningTheEndAndTheBlockLimitAsLocally) {
    auto limits = [](kittest::StDouble& drive) {
        drive.earlyWarningAt = 3 * 10248;
        drive.endAt = 5 * 10248;
        drive.maxBlock = 1 << 20;
    };
    kittest::StDouble local;
    limits(local);
    std::unique_ptr<kit::media::StDrive> drive;
    ASSERT_TRUE(kit::media::StDrive::open(local, "/dev/nst0", kit::media::TapeAccess::ReadWrite, 0, drive).ok());
    std::vector<kit::media::TapeCondition> here = fillAndRead(*drive);

    RemoteRig rig(false);
    limits(rig.drive);
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.open(tape).ok());
    std::vector<kit::media::TapeCondition> there = fillAndRead(*tape.medium);
    EXPECT_EQ(there, here);
    EXPECT_NE(std::find(here.begin(), here.end(), kit::media::TapeCondition::EarlyWarning), here.end());
    EXPECT_NE(std::find(here.begin(), here.end(), kit::media::TapeCondition::EndOfMedium), here.end());
    EXPECT_EQ(rig.drive.shape(), local.shape());
}

TEST(RemoteDrive, FindsAPositionAgainBySpacing) {
    const kit::media::TapePosition targets[] = {{0, 0, -1}, {0, 2, -1}, {1, 1, -1}, {2, 0, -1}, {2, 1, -1}};
    const kit::media::TapePosition starts[] = {{0, 0, -1}, {1, 2, -1}, {2, 1, -1}};
    const size_t nextRecord[] = {100, 200, 51, 7, 0};  // the size of the record each stands before
    for (const kit::media::TapePosition& start : starts) {
        for (size_t t = 0; t < std::size(targets); ++t) {
            RemoteRig rig;
            kit::media::OpenedTape tape;
            ASSERT_TRUE(rig.open(tape).ok());
            ASSERT_TRUE(tape.medium->spaceFiles(start.file).ok());
            if (start.block) {
                ASSERT_TRUE(tape.medium->spaceRecords(start.block).ok());
            }
            kit::media::TapeResult r = tape.medium->locate(targets[t]);
            EXPECT_TRUE(r.ok()) << r.detail;
            kit::media::TapePosition now;
            ASSERT_TRUE(tape.medium->tell(now).ok());
            EXPECT_EQ(now.file, targets[t].file);
            EXPECT_EQ(now.block, targets[t].block);
            std::vector<uint8_t> got;
            kit::media::TapeResult read = kittest::readInto(*tape.medium, got, 1024);
            EXPECT_EQ(got.size(), nextRecord[t]) << "from " << start.file << "/" << start.block << " to "
                                                 << targets[t].file << "/" << targets[t].block << ": " << read.detail;
        }
    }
}

TEST(RemoteDrive, ASessionLostInARecordIsAnErrorNamingTheHost) {
    RemoteRig rig;
    rig.server.failAt('R', 1, Fault::CutShort);
    kit::media::OpenedTape tape;
    ASSERT_TRUE(rig.open(tape).ok());
    std::vector<uint8_t> got;
    kit::media::TapeResult r = kittest::readInto(*tape.medium, got, 10240);
    EXPECT_EQ(r.condition, kit::media::TapeCondition::IoError);
    EXPECT_EQ(r.detail, "lost the connection to backup in the middle of a record");
    EXPECT_TRUE(got.empty());
    kit::media::TapePosition p;
    EXPECT_EQ(tape.medium->tell(p).detail, r.detail);
    EXPECT_EQ(tape.medium->close().condition, kit::media::TapeCondition::IoError);
}

TEST(RemoteDrive, TheRewindingDeviceIsRefusedAsLocally) {
    RemoteRig rig;
    kit::media::OpenedTape tape;
    kit::media::TapeResult r = rig.open(tape, kit::media::TapeAccess::ReadWrite, "me@backup:/dev/st0");
    EXPECT_EQ(r.condition, kit::media::TapeCondition::Invalid);
    EXPECT_NE(r.detail.find("use the non-rewinding device me@backup:/dev/nst0"), std::string::npos) << r.detail;
    EXPECT_TRUE(rig.server.requests().empty());
    rig.drive.path = "/dev/nst0l";
    EXPECT_TRUE(rig.open(tape, kit::media::TapeAccess::ReadWrite, "backup:/dev/nst0l").ok());
}

// Named so, the rewinding device is refused before the host is asked
// anything: opened there and closed again (as telling a drive from an
// image does), it would rewind the tape.
TEST(RemoteDrive, TheRewindingDeviceIsRefusedBeforeTheHostIsAsked) {
    kittest::TempDir dir;
    const std::string log = dir / "rsh.log";
    setenv("RSH_STANDIN_LOG", log.c_str(), 1);
    kit::media::TapeEnvironment env;
    env.tape = "me@backup:/dev/st0";
    kit::media::OpenedTape tape;
    kit::media::TapeResult r =
        kit::remote::openRemoteTape(env, quickSettings(), dir / "state", kit::media::TapeAccess::Read, tape);
    unsetenv("RSH_STANDIN_LOG");
    EXPECT_EQ(r.condition, kit::media::TapeCondition::Invalid);
    EXPECT_NE(r.detail.find("use the non-rewinding device me@backup:/dev/nst0"), std::string::npos) << r.detail;
    EXPECT_FALSE(std::filesystem::exists(log));  // no remote shell was started
}

TEST(RemoteDrive, ADriveInUseOnTheHostIsBusy) {
    RemoteRig rig;
    kit::media::OpenedTape first, second;
    ASSERT_TRUE(rig.open(first).ok());
    kit::media::TapeResult r = rig.open(second);
    EXPECT_EQ(r.condition, kit::media::TapeCondition::Busy);
    EXPECT_NE(r.detail.find("drive busy: backup:/dev/nst0 is in use"), std::string::npos) << r.detail;
}

}  // namespace
