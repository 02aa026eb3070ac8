// TAR.EXE on a drive that answers as st does: an archive after records
// left without their mark, where st cannot number the block at the end of
// data; the drive asked for its block address once for each tape file, not
// for each record (it costs a request to the drive); the quick restore
// seeking by the block addresses its directory keeps, or, on a drive whose
// MTIOCPOS fails, spacing forward from where the tape stands; a skip over
// the end of a volume's part, which st does not count; an archive that
// meets the early warning; and a tape of tape files in both block modes
// read whole in either.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "kit/media/st_drive.h"
#include "kit/tar/files/tape_directory.h"
#include "kit/tar/records/record_reader.h"
#include "kit/tar/records/record_writer.h"
#include "tests/kit/kit_fixture.h"
#include "tests/kit/st_double.h"
#include "tests/kit/tar_in_process.h"

using kittest::StDouble;

namespace {

std::unique_ptr<kit::media::StDrive> openDrive(StDouble& drive) {
    std::unique_ptr<kit::media::StDrive> out;
    kit::media::TapeResult r = kit::media::StDrive::open(drive, drive.path, kit::media::TapeAccess::ReadWrite, 0, out);
    EXPECT_TRUE(r.ok()) << r.detail;
    return out;
}

long count(const StDouble& drive, const std::string& call) {
    return std::count(drive.calls.begin(), drive.calls.end(), call);
}

void writeArchive(kit::tar::RecordWriter& records, int n) {
    ASSERT_TRUE(records.beginAppend().ok());
    std::vector<uint8_t> record(1024, 'x');
    for (int i = 0; i < n; ++i) ASSERT_TRUE(records.write(record.data(), record.size()).ok());
    ASSERT_TRUE(records.endArchive().ok());
}

TEST(TarRecordsOnSt, RecordsLeftWithoutTheirMarkGetItBeforeTheNextArchive) {
    const struct {
        const char* before;  // the tape as found
        const char* after;
        long file;  // of the new archive
    } cases[] = {
        {"", "R1024 R1024 M", 0},
        {"M", "M R1024 R1024 M", 1},
        {"R100 M", "R100 M R1024 R1024 M", 1},
        {"R100 M R100 R100", "R100 M R100 R100 M R1024 R1024 M", 2},
        {"R100 R100", "R100 R100 M R1024 R1024 M", 1},
    };
    for (const auto& c : cases) {
        StDouble drive;
        std::istringstream items(c.before);
        for (std::string item; items >> item;) {
            if (item == "M")
                drive.addMarks();
            else
                drive.addRecords(static_cast<uint32_t>(std::stoul(item.substr(1))));
        }
        auto tape = openDrive(drive);
        kit::tar::RecordWriter records(*tape, 1024);
        writeArchive(records, 2);
        EXPECT_EQ(records.fileNumber(), c.file) << c.before;
        EXPECT_EQ(drive.shape(), c.after) << c.before;
    }
}

TEST(TarRecordsOnSt, TheBlockAddressIsAskedOncePerTapeFile) {
    StDouble drive;
    auto tape = openDrive(drive);
    kit::tar::RecordWriter writer(*tape, 1024);
    writeArchive(writer, 40);
    writeArchive(writer, 40);
    // Once for each tape file, and for each move back that stopped at the
    // beginning of tape (st's counters cannot tell that): the first
    // archive's look for a last tape file without its mark, the second's
    // for a "continued" label before its place.
    EXPECT_EQ(count(drive, "MTIOCPOS"), 4);
    EXPECT_EQ(writer.written().front().records, 40);

    // Read through, once as a listing does and once counting for a tape
    // directory.
    for (bool counting : {false, true}) {
        drive.calls.clear();
        kit::tar::RecordReader reader(*tape, 1024);
        reader.countEverything(counting);
        ASSERT_TRUE(reader.rewind().ok());
        long records = 0;
        for (bool found = true;;) {
            ASSERT_TRUE(reader.nextFile(found).ok());
            if (!found) break;
            for (;;) {
                const uint8_t* data = nullptr;
                size_t length = 0;
                ASSERT_TRUE(reader.read(data, length).ok());
                if (length == 0) break;
                ++records;
            }
        }
        EXPECT_EQ(records, 80);
        // Counting: at the start of each tape file, and where the end of
        // data turns out to be.
        EXPECT_EQ(count(drive, "MTIOCPOS"), counting ? 3 : 0);
        std::vector<kit::tar::TapeFileSeen> seen = reader.takeFilesSeen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].records, 40);
        if (counting) {
            EXPECT_GE(seen[1].locator, 0);
        }
    }
}

// Two drives as the two volumes of an archive.
struct TwoDrives : kit::tar::VolumeChanger {
    kit::media::TapeMedium* drives[2];
    bool offer(int n, std::string& why) override {
        why = "there are two volumes";
        return n <= 2;
    }
    kit::media::TapeResult mount(int n, kit::media::TapeMedium*& tape) override {
        tape = drives[n - 1];
        return {};
    }
};

// A drive says nothing of the records a space crossed when it meets a
// mark (st has no count of them): a skip over the end of a volume's part
// of an archive still lands on the record of the stream it asked for.
TEST(TarRecordsOnSt, ASkipAcrossTheChangeOfVolumeKeepsTheStreamInPlace) {
    StDouble first, second;
    second.path = "/dev/nst1";
    first.earlyWarningAt = 40 * 1040;  // a record takes 1024 + 8 bytes, a mark 4
    auto tape1 = openDrive(first);
    auto tape2 = openDrive(second);
    TwoDrives volumes;
    volumes.drives[0] = tape1.get();
    volumes.drives[1] = tape2.get();
    kit::tar::RecordWriter writer(*tape1, 1024, &volumes);
    writer.writeAcrossVolumes(true);
    ASSERT_TRUE(writer.beginAppend().ok());
    const int total = 60;
    for (int i = 0; i < total; ++i) {
        std::vector<uint8_t> record(1024, static_cast<uint8_t>(i));
        ASSERT_TRUE(writer.write(record.data(), record.size()).ok()) << i;
    }
    ASSERT_TRUE(writer.endArchive().ok());
    ASSERT_EQ(writer.written().size(), 2u);
    const long onFirst = writer.written()[0].records;
    ASSERT_LT(onFirst + 5, total);

    // st sets GMT_EOT after a write that met the early warning, not after
    // a space that crossed a mark there (its eof state is then ST_FM).
    first.earlyWarningAt = UINT64_MAX;
    kit::tar::RecordReader reader(*tape1, 1024, &volumes);
    ASSERT_TRUE(reader.rewind().ok());
    bool found = false;
    ASSERT_TRUE(reader.nextFile(found).ok());
    ASSERT_TRUE(found);
    const uint8_t* data = nullptr;
    size_t length = 0;
    ASSERT_TRUE(reader.read(data, length).ok());
    int64_t skipped = -1;
    ASSERT_TRUE(reader.skip((onFirst + 3) * 1024, skipped).ok());
    EXPECT_EQ(skipped % 1024, 0);
    ASSERT_TRUE(reader.read(data, length).ok());
    ASSERT_EQ(length, 1024u);
    const long next = 1 + static_cast<long>(skipped / 1024);
    EXPECT_EQ(data[0], static_cast<uint8_t>(next)) << "skipped " << skipped;
    EXPECT_EQ(reader.streamBytes(), (next + 1) * 1024);
    kit::tar::TapePlace place = reader.placeOf(next * 1024);
    EXPECT_EQ(place.volume, next < onFirst ? 1 : 2);

    // Entered at a place (a quick read that reads a tape file from its
    // start), the stream does not know the archive's bytes before it,
    // which the label counts from: the skip is taken back, and the records
    // it would have passed are read, on across the change of volume.
    const kit::tar::TapeFileSeen& part = writer.written()[0];
    ASSERT_TRUE(reader.seek(part, kit::tar::TapePlace{1, part.file, 1, 0}).ok());
    ASSERT_TRUE(reader.read(data, length).ok());
    ASSERT_EQ(data[0], 1);
    ASSERT_TRUE(reader.skip((onFirst + 3) * 1024, skipped).ok());
    EXPECT_EQ(skipped, 0);
    for (long expected = 2; expected < onFirst + 3; ++expected) {
        ASSERT_TRUE(reader.read(data, length).ok()) << expected;
        ASSERT_EQ(length, 1024u);
        ASSERT_EQ(data[0], static_cast<uint8_t>(expected));
    }
    EXPECT_EQ(reader.volume(), 2);
    EXPECT_EQ(reader.placeOf((onFirst + 2 - 1) * 1024).volume, 2);
}

}  // namespace

namespace {

// Three trees of eight files, a to c, under a new directory.
std::string makeTrees() {
    char pattern[] = "/tmp/kovranex-st-qfa-XXXXXX";
    std::string dir = mkdtemp(pattern);
    for (const char* part : {"/a", "/b", "/c", "/out"}) mkdir((dir + part).c_str(), 0755);
    for (const char* part : {"a", "b", "c"})
        for (int i = 0; i < 8; ++i)
            std::ofstream(dir + "/" + part + "/f" + std::to_string(i), std::ios::binary)
                << std::string(5000 + 4000 * static_cast<size_t>(i), static_cast<char>('a' + i));
    return dir;
}

TEST(TarRecordsOnSt, TheQuickRestoreLocatesAndReadsOnlyItsRecords) {
    std::string dir = makeTrees();
    std::string directory = dir + "/tape.dir";
    StDouble drive;
    auto tape = openDrive(drive);
    for (const char* part : {"/a", "/b", "/c"})
        ASSERT_EQ(kittest::runTarInProcess(*tape, {"-c", "-D", directory, dir + part}, dir), 0);

    drive.calls.clear();
    ASSERT_EQ(kittest::runTarInProcess(*tape, {"-x", "-D", directory, dir + "/b/f5"}, dir + "/out"), 0);
    // Stored relative to /, restored under the current directory.
    EXPECT_EQ(kittest::readFile(dir + "/out" + dir + "/b/f5"), kittest::readFile(dir + "/b/f5"));
    long seeks = std::count_if(drive.calls.begin(), drive.calls.end(),
                               [](const std::string& c) { return c.rfind("MTSEEK", 0) == 0; });
    long reads = std::count_if(drive.calls.begin(), drive.calls.end(),
                               [](const std::string& c) { return c.rfind("read ", 0) == 0; });
    EXPECT_EQ(seeks, 2) << "the tape's identity, and the member's tape file";
    // The rest of the member's tape file, and the last one, checked on
    // from where the tape stands: nothing spaced backward.
    EXPECT_EQ(count(drive, "MTREW 1"), 0);
    for (const std::string& c : drive.calls) EXPECT_TRUE(c.rfind("MTBS", 0) != 0) << c;
    // The identity record, the first record and the mark of the tape files
    // checked (the member's and the last), and the member's records: far
    // from the tape's 3 x 8 members.
    EXPECT_LE(reads, 10);
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

TEST(TarRecordsOnSt, WithoutBlockAddressesTheQuickRestoreSpacesForwardFromWhereTheTapeStands) {
    std::string dir = makeTrees();
    std::string directory = dir + "/tape.dir";
    // A drive that numbers files and blocks (MTIOCGET) but gives no block
    // address: its MTIOCPOS fails, as st's does when the drive cannot
    // report its position.
    StDouble drive;
    drive.blockAddresses = false;
    auto tape = openDrive(drive);
    for (const char* part : {"/a", "/b", "/c"})
        ASSERT_EQ(kittest::runTarInProcess(*tape, {"-c", "-D", directory, dir + part}, dir), 0);
    kit::tar::TapeDirectory loaded;
    bool exists = false;
    std::string why;
    ASSERT_TRUE(kit::tar::loadDirectory(directory, loaded, exists, why)) << why;
    ASSERT_EQ(loaded.tapes.size(), 1u);
    const kit::tar::DirectoryTape& known = loaded.tapes[0];
    ASSERT_EQ(known.files.size(), 3u);
    for (const kit::tar::DirectoryFile& f : known.files) ASSERT_EQ(f.locator, -1);
    auto recordOf = [&](const std::string& original) {
        for (const kit::tar::DirectoryMember& m : known.members)
            if ("/" + m.name == original) return m.place.record;
        ADD_FAILURE() << original;
        return 0L;
    };
    const long inFirst = recordOf(dir + "/a/f3"), inSecond = recordOf(dir + "/b/f5");
    ASSERT_GT(inFirst, 1);

    drive.calls.clear();
    ASSERT_EQ(kittest::runTarInProcess(*tape, {"-x", "-D", directory, dir + "/b/f5", dir + "/a/f3"}, dir + "/out"), 0);
    for (const char* member : {"/a/f3", "/b/f5"})
        EXPECT_EQ(kittest::readFile(dir + "/out" + dir + member), kittest::readFile(dir + member)) << member;
    std::vector<std::string> motion;
    for (const std::string& c : drive.calls)
        if (c.rfind("MT", 0) == 0 && c.rfind("MTIOC", 0) != 0 && c.rfind("MTSETBLK", 0) != 0) motion.push_back(c);
    // Rewound once, for the tape's identity (the tape stood at its end);
    // then on in the first tape file to a/f3, to the end of it, on from
    // there past the first record of the second (checked) to b/f5, to the
    // end of that, and through the last tape file, past its first record,
    // to check its length: no tape file spaced over, nothing backward.
    EXPECT_EQ(count(drive, "MTREW 1"), 1);
    for (const std::string& c : motion) EXPECT_TRUE(c.rfind("MTFSR ", 0) == 0 || c == "MTREW 1") << c;
    ASSERT_EQ(motion.size(), 6u) << ::testing::PrintToString(motion);
    EXPECT_EQ(motion[1], "MTFSR " + std::to_string(inFirst - 1));
    EXPECT_EQ(motion[3], "MTFSR " + std::to_string(inSecond - 1));
    EXPECT_EQ(motion[5], "MTFSR " + std::to_string(known.files[2].records - 1));
    long reads = std::count_if(drive.calls.begin(), drive.calls.end(),
                               [](const std::string& c) { return c.rfind("read ", 0) == 0; });
    EXPECT_LE(reads, 16) << "the first record and the mark of each tape file, the two members' records and the end "
                            "of data";
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

// The directory's last tape file is not as the tape holds it, and the
// tape goes on with archives the directory does not know: the tape file
// is read from its start, and those after it too, so the later copy they
// hold is the one restored (as a sequential extract restores it).
TEST(TarRecordsOnSt, ALastTapeFileThatDoesNotFitHidesNoArchiveAfterIt) {
    std::string dir = makeTrees();
    std::string directory = dir + "/tape.dir";
    StDouble drive;
    drive.blockAddresses = false;
    auto tape = openDrive(drive);
    for (const char* part : {"/a", "/b"})
        ASSERT_EQ(kittest::runTarInProcess(*tape, {"-c", "-D", directory, dir + part}, dir), 0);
    std::string behind;
    std::istringstream lines(kittest::readFile(directory));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, volume, file, records;
        words >> kind >> volume >> file >> records;
        if (kind == "file" && file == "1")
            line = "file 1 1 " + std::to_string(std::stol(records) + 1) + words.str().substr(words.tellg());
        behind += line + "\n";
    }
    ASSERT_NE(behind, kittest::readFile(directory));
    std::ofstream(directory, std::ios::trunc) << behind;
    const std::string later(33333, 'L');
    std::ofstream(dir + "/b/f2", std::ios::binary | std::ios::trunc) << later;
    ASSERT_EQ(kittest::runTarInProcess(*tape, {"-c", dir + "/b"}, dir), 0);

    ASSERT_EQ(kittest::runTarInProcess(*tape, {"-x", "-D", directory, dir + "/b/f2"}, dir + "/out"), 0);
    EXPECT_EQ(kittest::readFile(dir + "/out" + dir + "/b/f2"), later);
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

}  // namespace

namespace {

// The cartridges in one drive's slot, by volume: TAR.EXE's question for
// volume n (after it unloaded the tape) puts n's in, blank the first time.
struct Cartridges {
    explicit Cartridges(StDouble& d) : drive(d) {}
    StDouble& drive;
    int in = 1;
    std::map<int, std::vector<StDouble::Run>> shelf;

    void change(int n) {
        if (n == in) return;
        drive.swapTape(shelf[n]);
        std::swap(shelf[n], shelf[in]);
        in = n;
    }
    kit::tar::TapeVolumes::Ask ask() {
        return [this](const std::string& question, std::string& answer) {
            answer.clear();
            const std::string load = "Load volume #";
            if (question.rfind(load, 0) == 0) change(std::stoi(question.substr(load.size())));
            return true;
        };
    }
};

// Three files, a to c, of 30000, 300000 and 60000 bytes, under a new
// directory: with records of 10240 bytes the archive of a and b takes some
// 33 records, b alone about 30.
std::string makeThreeFiles() {
    char pattern[] = "/tmp/kovranex-st-ew-XXXXXX";
    std::string dir = mkdtemp(pattern);
    mkdir((dir + "/out").c_str(), 0755);
    const struct {
        const char* name;
        size_t size;
    } files[] = {{"a", 30000}, {"b", 300000}, {"c", 60000}};
    for (const auto& f : files) {
        std::string data(f.size, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + f.size) % 251);
        std::ofstream(dir + "/" + f.name, std::ios::binary) << data;
    }
    return dir;
}

// The early warning a few records before the end of b: past it st refuses
// every other write.  Without -M the archive ends after b, whole, its end
// still on the tape (c is left out, and TAR.EXE says so); with -M it goes
// on on a second tape and reads back whole.
TEST(TarRecordsOnSt, AnArchivePastTheEarlyWarningEndsOnTheTapeOrGoesOn) {
    std::string dir = makeThreeFiles();
    const std::vector<std::string> ab = {"-c", dir + "/a", dir + "/b"};
    const std::vector<std::string> abc = {"-c", dir + "/a", dir + "/b", dir + "/c"};
    StDouble roomy;
    {
        auto tape = openDrive(roomy);
        ASSERT_EQ(kittest::runTarInProcess(*tape, ab, dir), 0);
    }
    const long records = roomy.records();
    ASSERT_GT(records, 20);
    auto nearTheEnd = [&](StDouble& drive) {
        drive.earlyWarningAt = static_cast<uint64_t>(records - 5) * 10248;
        drive.endAt = static_cast<uint64_t>(records + 10) * 10248;
    };
    auto restored = [&](const char* name) { return kittest::readFile(dir + "/out" + dir + "/" + name); };
    auto original = [&](const char* name) { return kittest::readFile(dir + "/" + name); };

    StDouble single;
    nearTheEnd(single);
    {
        auto tape = openDrive(single);
        EXPECT_EQ(kittest::runTarInProcess(*tape, abc, dir), 2);  // end of medium: c is not on the tape
        EXPECT_EQ(single.shape(), roomy.shape());
        ASSERT_TRUE(tape->rewind().ok());
        ASSERT_EQ(kittest::runTarInProcess(*tape, {"-x"}, dir + "/out"), 0);
    }
    EXPECT_EQ(restored("a"), original("a"));
    EXPECT_EQ(restored("b"), original("b"));
    struct stat st;
    EXPECT_NE(stat((dir + "/out" + dir + "/c").c_str(), &st), 0);

    // Met in the last member, the warning leaves the archive whole: the
    // run ends well, the tape as a roomy one holds it.
    StDouble last;
    nearTheEnd(last);
    {
        auto tape = openDrive(last);
        EXPECT_EQ(kittest::runTarInProcess(*tape, ab, dir), 0);
    }
    EXPECT_EQ(last.shape(), roomy.shape());

    ASSERT_EQ(system(("rm -rf '" + dir + "/out'").c_str()), 0);
    mkdir((dir + "/out").c_str(), 0755);
    StDouble drive;
    nearTheEnd(drive);
    Cartridges cartridges(drive);
    {
        auto tape = openDrive(drive);
        std::vector<std::string> words = abc;
        words.push_back("-M");
        ASSERT_EQ(kittest::runTarInProcess(*tape, words, dir, cartridges.ask()), 0);
        EXPECT_EQ(cartridges.in, 2);
        const long second = drive.records();
        EXPECT_GT(second, 6) << drive.shape();  // c and the end of b
        // The first volume back in, to read from its start.
        ASSERT_TRUE(tape->unload().ok());
        cartridges.change(1);
        ASSERT_TRUE(tape->load().ok());
        EXPECT_LT(drive.records(), records + 10);
        ASSERT_EQ(kittest::runTarInProcess(*tape, {"-x", "-M"}, dir + "/out", cartridges.ask()), 0);
    }
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(restored(name), original(name)) << name;
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// st reads a record of another size than its fixed block as an error (and
// passes it): TAR.EXE reads in variable block mode, where a fixed block is
// a record of its own, and sets the drive's mode back after.
TEST(TarRecordsOnSt, ATapeOfBothBlockModesReadsWholeInEither) {
    std::string dir = makeTrees();
    std::string directory = dir + "/tape.dir";
    StDouble drive;
    auto tape = openDrive(drive);
    ASSERT_EQ(kittest::runTarInProcess(*tape, {"-c", "-D", directory, dir + "/a"}, dir), 0);
    ASSERT_TRUE(tape->setBlockSize(512).ok());
    ASSERT_EQ(kittest::runTarInProcess(*tape, {"-c", "-D", directory, dir + "/b"}, dir), 0);
    const std::string shape = drive.shape();
    EXPECT_NE(shape.find("M R512 R512"), std::string::npos) << "the second archive in 512-byte blocks";
    EXPECT_EQ(shape.find("R10240"), 0u) << "the first in records of 10240 bytes";

    for (uint32_t mode : {512u, 0u}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(tape->setBlockSize(mode).ok());
        drive.calls.clear();
        EXPECT_EQ(kittest::runTarInProcess(*tape, {"-t"}, dir), 0);
        EXPECT_EQ(kittest::runTarInProcess(*tape, {"-d"}, "/"), 0);
        std::string out = dir + "/out" + std::to_string(mode);
        mkdir(out.c_str(), 0755);
        ASSERT_EQ(kittest::runTarInProcess(*tape, {"-x"}, out), 0);
        ASSERT_EQ(kittest::runTarInProcess(*tape, {"-x", "-D", directory, dir + "/b/f7"}, dir + "/out"), 0);
        for (const char* part : {"/a/f", "/b/f"})
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(kittest::readFile(out + dir + part + std::to_string(i)),
                          kittest::readFile(dir + part + std::to_string(i)))
                    << part << i;
        EXPECT_EQ(kittest::readFile(dir + "/out" + dir + "/b/f7"), kittest::readFile(dir + "/b/f7"));
        kit::media::TapeStatus status;
        ASSERT_TRUE(tape->status(status).ok());
        EXPECT_EQ(status.blockSize, mode) << "the mode set is the mode left";
        EXPECT_EQ(count(drive, "MTSETBLK 0") > 0, mode != 0);
    }
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

}  // namespace
