// The queue of records on a drive that is slower than the walk: the walk
// has handed over every member before the drive writes the first record,
// and the early warning, met in the middle member, still ends the archive
// after that member (the same tape as when it was written as it came),
// with the member after it left out of the tape directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "kit/media/st_drive.h"
#include "tests/doubles/forwarding_tape.h"
#include "tests/kit/kit_fixture.h"
#include "tests/kit/st_double.h"
#include "tests/kit/tar_in_process.h"

using kittest::StDouble;

namespace {

// A drive whose first write waits until the walk has read the file named
// (the walk's read of it: the readers ahead of it only ask for read-ahead).
class WaitingDrive : public kittest::ForwardingTape {
public:
    WaitingDrive(kit::media::TapeMedium& tape, const std::string& file) : ForwardingTape(tape) {
        watch_ = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(watch_, file.c_str(), IN_ACCESS);
    }
    ~WaitingDrive() override { ::close(watch_); }
    bool waited = false;  // the read was seen

    kit::media::TapeResult writeRecord(const uint8_t* data, size_t size) override {
        if (watch_ >= 0 && !opened_) {
            pollfd p{watch_, POLLIN, 0};
            waited = poll(&p, 1, 20000) == 1;
            opened_ = true;
        }
        return inner_.writeRecord(data, size);
    }

private:
    int watch_ = -1;
    bool opened_ = false;
};

std::unique_ptr<kit::media::StDrive> openDrive(StDouble& drive) {
    std::unique_ptr<kit::media::StDrive> out;
    kit::media::TapeResult r = kit::media::StDrive::open(drive, drive.path, kit::media::TapeAccess::ReadWrite, 0, out);
    EXPECT_TRUE(r.ok()) << r.detail;
    return out;
}

TEST(RecordQueue, TheEarlyWarningEndsTheArchiveAfterItsMemberThoughTheWalkIsAhead) {
    kittest::TempDir dir;
    mkdir((dir / "out").c_str(), 0755);
    const struct {
        const char* name;
        size_t size;
    } files[] = {{"a", 30000}, {"b", 300000}, {"c", 60000}};
    for (const auto& f : files) {
        std::string bytes(f.size, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + f.size) % 251);
        std::ofstream(dir / f.name, std::ios::binary) << bytes;
    }
    StDouble roomy;
    {
        auto tape = openDrive(roomy);
        ASSERT_EQ(kittest::runTarInProcess(*tape, {"-c", dir / "a", dir / "b"}, dir.path), 0);
    }
    const long records = roomy.records();

    StDouble drive;
    drive.earlyWarningAt = static_cast<uint64_t>(records - 5) * 10248;  // in b
    drive.endAt = static_cast<uint64_t>(records + 10) * 10248;
    {
        auto st = openDrive(drive);
        WaitingDrive tape(*st, dir / "c");
        EXPECT_EQ(
            kittest::runTarInProcess(tape, {"-c", "-D", dir / "TAR.DIR", dir / "a", dir / "b", dir / "c"}, dir.path),
            2);
        EXPECT_TRUE(tape.waited) << "the walk did not get to c before the drive wrote";
        EXPECT_EQ(drive.shape(), roomy.shape());
        ASSERT_TRUE(tape.rewind().ok());
        ASSERT_EQ(kittest::runTarInProcess(tape, {"-x"}, dir / "out"), 0);
    }
    EXPECT_EQ(kittest::readFile(dir / "out" + dir.path + "/b"), kittest::readFile(dir / "b"));
    struct stat st;
    EXPECT_NE(stat((dir / "out" + dir.path + "/c").c_str(), &st), 0);
    std::string directory = kittest::readFile(dir / "TAR.DIR");
    EXPECT_NE(directory.find("/b\"\n"), std::string::npos) << directory;
    EXPECT_EQ(directory.find("/c\"\n"), std::string::npos) << directory;
}

}  // namespace
