// The random extract through the tape directory, run in this process over a
// medium that notes the records it reads: on a tape of three archives (the
// third a later copy of the first's tree, with one file changed), one file,
// a wildcard set and a directory come back as the sequential extract gives
// them, and only records holding the selected members are read, with the
// first record of each tape file checked (the first of the tape is its
// identity); two tapes used in turn with one directory file keep their
// quick restores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "kit/opener/tape_open.h"
#include "kit/tar/command_line.h"
#include "kit/tar/files/tape_directory.h"
#include "kit/tar/operations.h"
#include "kit/tar/output/progress.h"
#include "kit/tar/output/report.h"
#include "kit/tar/records/tape_volumes.h"
#include "kit/tar/selection.h"
#include "platform/drive_model.h"
#include "tests/tar/counting_tape.h"
#include "tests/tar/tar_fixture.h"

namespace tartest {
namespace {

using Place = std::pair<long, long>;

// The volumes another changer gives, each mount noted.
class MountsNoted : public kit::tar::VolumeChanger {
public:
    MountsNoted(kit::tar::VolumeChanger& inner, std::vector<int>* mounts) : inner_(inner), mounts_(mounts) {}
    bool offer(int n, std::string& why) override { return inner_.offer(n, why); }
    kit::media::TapeResult mount(int n, kit::media::TapeMedium*& tape) override {
        mounts_->push_back(n);
        return inner_.mount(n, tape);
    }

private:
    kit::tar::VolumeChanger& inner_;
    std::vector<int>* mounts_;
};

class QuickRestore : public TarTest {
protected:
    std::string directoryFile;

    void SetUp() override {
        TarTest::SetUp();
        directoryFile = home + "/TAR_TAPE.DIR";
        for (const char* dir : {"a", "b"}) {
            makeDirs(home + "/docs/" + dir + "/deep");
            for (int i = 0; i < 6; ++i)
                writeFile(home + "/docs/" + dir + "/file" + std::to_string(i) + (i % 2 ? ".txt" : ".dat"),
                          std::string(3000 + 9000 * static_cast<size_t>(i), static_cast<char>('a' + i)));
            writeFile(home + "/docs/" + dir + "/deep/inner.txt", std::string(25000, 'z'));
        }
        ASSERT_EQ(tar("-c -D C:\\TAR_TAPE.DIR C:\\docs\\a").rc, 0);
        ASSERT_EQ(tar("-c -D C:\\TAR_TAPE.DIR C:\\docs\\b").rc, 0);
        writeFile(home + "/docs/a/file3.txt", std::string(40000, 'N'));
        ASSERT_EQ(tar("-c -D C:\\TAR_TAPE.DIR C:\\docs\\a").rc, 0);
    }

    // TAR.EXE -x -D in this process, from into, over the counting medium;
    // with mounts, the further volumes are the images beside the tape and
    // the volumes mounted are noted there in order.
    int randomExtract(const std::string& spec, const std::string& into, std::vector<Place>& reads, std::string& err,
                      std::vector<int>* mounts = nullptr, const std::string& image = "") {
        platform::drives() = platform::DriveModel();
        platform::drives().mapDrive('C', home);
        platform::drives().mapDrive('D', data);
        kit::tar::TarOptions options;
        std::string why;
        EXPECT_TRUE(kit::tar::parseTarCommand({"-x", "-D", "C:\\TAR_TAPE.DIR", spec}, options, why)) << why;
        std::FILE* out = std::tmpfile();
        std::FILE* errors = std::tmpfile();
        kit::tar::Progress progress(errors, false);
        kit::tar::Report report(out, errors, progress);
        kit::tar::Selection selection;
        EXPECT_TRUE(selection.load(options, report));
        kit::media::TapeEnvironment env;
        env.tape = image.empty() ? tape : image;
        env.home = home;
        kit::media::OpenedTape opened;
        EXPECT_TRUE(kit::opener::openTape(env, kit::media::TapeAccess::Read, opened).ok());
        CountingTape counted(*opened.medium);
        char here[4096];
        EXPECT_NE(getcwd(here, sizeof here), nullptr);
        EXPECT_EQ(chdir(into.c_str()), 0);
        kit::tar::TapeVolumes volumes(env, counted, kit::media::TapeAccess::Read, report, {});
        MountsNoted noted(volumes, mounts);
        kit::tar::TarRun run{options, counted, selection, report, env, mounts ? &noted : nullptr};
        kit::tar::extractArchives(run);
        volumes.closeAll();
        EXPECT_EQ(chdir(here), 0);
        reads = counted.reads;
        opened.medium->close();
        std::fflush(errors);
        std::rewind(errors);
        err.clear();
        for (int c; (c = std::fgetc(errors)) != EOF;) err += static_cast<char>(c);
        std::fclose(out);
        std::fclose(errors);
        return report.exitStatus();
    }

    // The records holding the latest copy of each name given, from the
    // directory's entries of the tape (by its position among them): from
    // its header's record to the record before the next member's (or the
    // last of its tape file); and the first record of the tape files they
    // lie in and of the last one, which are checked.
    std::set<Place> recordsOf(const std::vector<std::string>& names, size_t tapeIndex = 0) {
        kit::tar::TapeDirectory loaded;
        std::string why;
        EXPECT_TRUE(kit::tar::parseDirectory(readFile(directoryFile), loaded, why)) << why;
        const kit::tar::DirectoryTape& d = loaded.tapes.at(tapeIndex);
        std::set<Place> records{{d.files.back().file, 0}};
        std::map<std::string, size_t> latest;
        for (size_t i = 0; i < d.members.size(); ++i) latest[d.members[i].name] = i;
        for (const std::string& name : names) {
            EXPECT_TRUE(latest.count(name)) << name;
            size_t i = latest[name];
            const kit::tar::TapePlace& p = d.members[i].place;
            long last = d.fileAt(p.volume, p.file)->records - 1;
            if (i + 1 < d.members.size() && d.members[i + 1].place.file == p.file) {
                const kit::tar::TapePlace& next = d.members[i + 1].place;
                last = next.offset == 0 ? next.record - 1 : next.record;
            }
            for (long r = p.record; r <= last; ++r) records.emplace(p.file, r);
            records.emplace(p.file, 0);
        }
        return records;
    }
};

TEST_F(QuickRestore, ReadsOnlyTheSelectedMembersAndRestoresWhatTheSequentialExtractDoes) {
    const struct {
        const char* spec;
        std::vector<std::string> latest;  // the members that hold what it restores
    } cases[] = {
        {"C:\\docs\\b\\file4.dat", {"docs/b/file4.dat"}},
        {"C:\\docs\\a\\*.txt", {"docs/a/file1.txt", "docs/a/file3.txt", "docs/a/file5.txt"}},
        {"C:\\docs\\b\\deep", {"docs/b/deep/", "docs/b/deep/inner.txt"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string sequential = root + "/seq" + std::to_string(n), random = root + "/rnd" + std::to_string(n++);
        makeDirs(sequential);
        makeDirs(random);
        Outcome whole = tar(std::string("-x ") + c.spec, sequential);
        ASSERT_EQ(whole.rc, 0) << whole.err;
        std::vector<Place> reads;
        std::string err;
        EXPECT_EQ(randomExtract(c.spec, random, reads, err), 0) << err;
        EXPECT_EQ(err, "") << c.spec;
        EXPECT_NE(describeTree(random), "") << c.spec;
        EXPECT_EQ(describeTree(random), describeTree(sequential)) << c.spec;

        std::set<Place> allowed = recordsOf(c.latest);
        allowed.emplace(0, 0);  // the identity of the tape
        std::map<Place, int> times;
        for (const Place& read : reads) {
            EXPECT_TRUE(allowed.count(read)) << c.spec << ": read tape file " << read.first << " record " << read.second
                                             << ", which holds no selected member";
            EXPECT_LE(++times[read], 2) << c.spec << ": record read again and again";
        }
        EXPECT_GE(reads.size(), allowed.size() - 1) << c.spec;
    }
    EXPECT_EQ(readFile(root + "/rnd1/docs/a/file3.txt"), std::string(40000, 'N'));
}

// A second tape, written to in turn with the first and the same directory
// file: each tape's entries stay, and each tape's quick restore reads only
// its member (and the first records it checks), never the whole tape.
TEST_F(QuickRestore, TwoTapesUsedInTurnKeepTheirQuickRestores) {
    const std::string second = root + "/second.tap";
    writeFile(second, "");
    const std::map<std::string, std::string> onSecond = {{"TAPE", second}};
    ASSERT_EQ(tar("-c -D C:\\TAR_TAPE.DIR C:\\docs\\b", "", onSecond).rc, 0);
    writeFile(home + "/docs/a/file5.txt", std::string(20000, 'F'));
    Outcome onFirst = tar("-c -D C:\\TAR_TAPE.DIR C:\\docs\\a");
    ASSERT_EQ(onFirst.rc, 0) << onFirst.err;
    EXPECT_EQ(onFirst.err, "") << "nothing of the first tape is forgotten";
    writeFile(home + "/docs/b/file4.dat", std::string(30000, 'S'));
    ASSERT_EQ(tar("-c -D C:\\TAR_TAPE.DIR C:\\docs\\b", "", onSecond).rc, 0);
    const struct {
        std::string image;
        size_t tapeIndex;  // among the directory's tapes
        const char* spec;
        std::string name, contents;
    } cases[] = {
        {tape, 0, "C:\\docs\\a\\file5.txt", "docs/a/file5.txt", std::string(20000, 'F')},
        {second, 1, "C:\\docs\\b\\file4.dat", "docs/b/file4.dat", std::string(30000, 'S')},
        {tape, 0, "C:\\docs\\b\\file2.dat", "docs/b/file2.dat", readFile(home + "/docs/b/file2.dat")},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string into = root + "/turn" + std::to_string(n++);
        makeDirs(into);
        std::vector<Place> reads;
        std::string err;
        EXPECT_EQ(randomExtract(c.spec, into, reads, err, nullptr, c.image), 0) << err;
        EXPECT_EQ(err, "") << c.spec;
        EXPECT_TRUE(readFile(into + "/" + c.name) == c.contents) << c.spec;
        std::set<Place> allowed = recordsOf({c.name}, c.tapeIndex);
        allowed.emplace(0, 0);
        for (const Place& read : reads)
            EXPECT_TRUE(allowed.count(read)) << c.spec << ": read tape file " << read.first << " record " << read.second
                                             << ", which holds no selected member";
    }
}

// An archive across volumes of small images.
class QuickRestoreAcrossVolumes : public QuickRestore {
protected:
    void SetUp() override {
        TarTest::SetUp();
        directoryFile = home + "/TAR_TAPE.DIR";
        writeVolumesTree(home + "/big");
        Outcome created = tar("-c -M -D C:\\TAR_TAPE.DIR C:\\big", "", {{"KOVRANEX_TAPE_CAPACITY", "250000"}});
        ASSERT_EQ(created.rc, 0) << created.err;
    }
};

TEST_F(QuickRestoreAcrossVolumes, AMemberRunningOnToTheNextVolumeIsReadWithoutGoingBack) {
    kit::tar::TapeDirectory loaded;
    std::string why;
    ASSERT_TRUE(kit::tar::parseDirectory(readFile(directoryFile), loaded, why)) << why;
    ASSERT_EQ(loaded.tapes.size(), 1u);
    const kit::tar::DirectoryTape& d = loaded.tapes[0];
    // The last member begun on volume 1 goes on on volume 2: the first
    // there lies after the start of its tape file.
    const kit::tar::DirectoryMember* spanning = nullptr;
    const kit::tar::DirectoryMember* next = nullptr;
    for (const kit::tar::DirectoryMember& m : d.members) {
        if (m.place.volume == 1) spanning = &m;
        if (m.place.volume == 2 && !next) next = &m;
    }
    ASSERT_TRUE(spanning && next);
    ASSERT_TRUE(next->place.record > 0 || next->place.offset > 0);
    std::string into = root + "/one";
    makeDirs(into);
    std::vector<Place> reads;
    std::vector<int> mounts;
    std::string err;
    std::string spec = "C:\\" + spanning->name;
    for (char& c : spec)
        if (c == '/') c = '\\';
    EXPECT_EQ(randomExtract(spec, into, reads, err, &mounts), 0) << err;
    EXPECT_TRUE(readFile(into + "/" + spanning->name) == readFile(home + "/" + spanning->name)) << spanning->name;
    // On to the volumes after it, to check the directory's last tape file,
    // and never back.
    ASSERT_FALSE(mounts.empty());
    EXPECT_EQ(mounts.front(), 2);
    for (size_t i = 1; i < mounts.size(); ++i) EXPECT_EQ(mounts[i], mounts[i - 1] + 1) << "volumes mounted, in order";
}

}  // namespace
}  // namespace tartest
