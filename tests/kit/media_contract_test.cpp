// The media contract, one table run on both media: the virtual tape over
// an image in memory (writing each record at once, or gathering records
// for one write as it does on a file), and the st drive over a double that
// answers as st does.  Each step's condition and the position after it must be the same
// on both (a drive may not know a block number where st says -1), and so
// must the tape each case leaves, tape marks included.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "kit/media/st_drive.h"
#include "kit/media/virtual_tape.h"
#include "tests/doubles/memory_image_store.h"
#include "tests/kit/kit_fixture.h"
#include "tests/kit/st_double.h"

using kit::media::TapeCondition;
using kittest::Bytes;

namespace {

class Medium {
public:
    virtual ~Medium() = default;
    // One program's run on the tape: the medium as a kit program opens it.
    virtual std::unique_ptr<kit::media::TapeMedium> open() = 0;
    // The tape, as kittest::imageShape() writes it; read after a close.
    virtual std::string shape() = 0;
    virtual bool isDrive() const = 0;
};

class ImageMedium : public Medium {
public:
    ImageMedium(uint64_t capacity, size_t gather) : gather_(gather) {
        if (capacity) capacity_ = capacity;
    }
    std::unique_ptr<kit::media::TapeMedium> open() override {
        auto store = std::make_unique<kittest::MemoryImageStore>(bytes_);
        store->gather(gather_);
        kittest::MemoryImageStore* image = store.get();
        auto persist = [this, image](const kit::media::DriveState& s) {
            state_ = s;
            bytes_ = image->bytes();
            return kit::media::TapeResult{};
        };
        auto keepIndex = [this](const kit::media::TapeIndex& index) {
            index_ = index;
            return kit::media::TapeResult{};
        };
        return std::make_unique<kit::media::VirtualTape>(std::move(store), state_, "memory", capacity_, persist, index_,
                                                         keepIndex);
    }
    std::string shape() override { return kittest::imageShape(bytes_); }
    bool isDrive() const override { return false; }

private:
    Bytes bytes_;
    kit::media::DriveState state_;
    std::optional<kit::media::TapeIndex> index_;
    std::optional<uint64_t> capacity_;
    size_t gather_;
};

class DriveMedium : public Medium {
public:
    explicit DriveMedium(uint64_t capacity) {
        if (capacity) {
            drive_.endAt = capacity;
            drive_.earlyWarningAt = capacity - kit::media::VirtualTape::earlyWarningMargin(capacity);
        }
    }
    std::unique_ptr<kit::media::TapeMedium> open() override {
        std::unique_ptr<kit::media::StDrive> drive;
        kit::media::TapeResult r =
            kit::media::StDrive::open(drive_, drive_.path, kit::media::TapeAccess::ReadWrite, 0, drive);
        EXPECT_TRUE(r.ok()) << r.detail;
        return drive;
    }
    std::string shape() override { return drive_.shape(); }
    bool isDrive() const override { return true; }

private:
    kittest::StDouble drive_;
};

enum class Do { Write, Mark, Read, Files, Records, End, Rewind, Reopen, Flush, Blocks, Keep, Locate, Where };

struct Step {
    Do what;
    long n = 0;  // bytes to write or read into, count to space, block size, slot of a kept position
    TapeCondition expect = TapeCondition::None;
    long file = -2, block = -2;    // where the tape stands after it; -2: not checked
    long length = -1;              // what a read gives; -1: not checked
    bool driveMayNotKnow = false;  // st keeps no number here (says -1)
};

struct Contract {
    const char* name;
    uint64_t capacity;  // 0: none
    std::vector<Step> steps;
    std::string shape;  // the tape left at the end
};

void PrintTo(const Contract& c, std::ostream* os) { *os << c.name; }

Step W(long n, TapeCondition c = TapeCondition::None) { return {Do::Write, n, c}; }
Step Rd(long capacity, TapeCondition c, long length, long file, long block) {
    return {Do::Read, capacity, c, file, block, length};
}
// A read at the end of data: st numbers no block there.
Step RdEnd(long file, long block) { return {Do::Read, 100, TapeCondition::EndOfData, file, block, 0, true}; }
Step At(long file, long block, bool driveMayNotKnow = false) {
    return {Do::Where, 0, TapeCondition::None, file, block, -1, driveMayNotKnow};
}

std::vector<Step> repeated(int times, Step step) { return std::vector<Step>(times, step); }

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n records, then a mark.
std::string recordsThenMark(int n, const std::string& record) {
    std::string shape;
    for (int i = 0; i < n; ++i) shape += record + " ";
    return shape + "M";
}

// These are copied into kContracts during static initialisation, which runs from top to bottom
// within a file, so they must stay above it.
const Step kMark{Do::Mark};
const Step kReopen{Do::Reopen};
const Step kRewind{Do::Rewind};

const std::vector<Contract> kContracts = {
    {"EachTapeFileEndsInOneMark",
     0,
     {W(100), W(100), kMark, At(1, 0), W(50), kReopen, At(2, 0), kRewind, Rd(1000, TapeCondition::None, 100, 0, 1),
      Rd(1000, TapeCondition::None, 100, 0, 2), Rd(1000, TapeCondition::TapeMark, 0, 1, 0),
      Rd(1000, TapeCondition::None, 50, 1, 1), Rd(1000, TapeCondition::TapeMark, 0, 2, 0), RdEnd(2, 0)},
     "R100 R100 M R50 M"},
    {"ARecordLargerThanTheBufferWaitsForALargerOne",
     0,
     {W(1000), kReopen, kRewind, Rd(512, TapeCondition::RecordTooLarge, -1, 0, 0),
      Rd(2048, TapeCondition::None, 1000, 0, 1)},
     "R1000 M"},
    {"SpacingFilesAndRecordsBothWays",
     0,
     {W(10),
      W(10),
      W(10),
      kMark,
      W(20),
      W(20),
      kMark,
      W(30),
      kReopen,
      kRewind,
      {Do::Files, 2, TapeCondition::None, 2, 0},
      {Do::Files, -1, TapeCondition::None, 1, 2, -1, true},
      {Do::Records, -1, TapeCondition::None, 1, 1, -1, true},
      {Do::Records, 3, TapeCondition::TapeMark, 2, 0},
      {Do::Records, -1, TapeCondition::TapeMark, 1, 2, -1, true},
      {Do::Files, -5, TapeCondition::BeginOfTape, 0, 0},
      {Do::Files, 5, TapeCondition::EndOfData, 3, 0, -1, true},
      {Do::Records, -2, TapeCondition::TapeMark, 2, 1, -1, true}},
     "R10 R10 R10 M R20 R20 M R30 M"},
    {"LocateReturnsToAKeptPosition",
     0,
     {W(10),
      W(10),
      kMark,
      W(20),
      {Do::Keep, 0},
      W(20),
      W(20),
      kReopen,
      kRewind,
      {Do::Locate, 0, TapeCondition::None, 1, 1},
      Rd(100, TapeCondition::None, 20, 1, 2),
      W(20),
      At(1, 3),
      // Locating after writing first ends the tape file written.
      // A drive reopened after a seek no longer knows the numbers.
      {Do::Locate, 0, TapeCondition::None, 1, 1},
      kReopen,
      At(1, 1, true)},
     "R10 R10 M R20 R20 R20 M"},
    {"EndOfDataIsAfterTheLastMark",
     0,
     {W(10),
      kMark,
      W(20),
      {Do::End, 0, TapeCondition::None, 1, 1, -1, true},
      kReopen,
      {Do::End, 0, TapeCondition::None, 2, 0, -1, true},
      kRewind,
      {Do::Files, 1, TapeCondition::None, 1, 0},
      {Do::End, 0, TapeCondition::None, 2, 0, -1, true}},
     "R10 M R20 M"},
    // The early warning at 3500 bytes, the end at 4000: every write that
    // begins past the warning says so, up to the one that no longer fits;
    // the archive's closing mark still does.
    {"EarlyWarningThenEndOfMedium", 4000,
     repeated(33, W(100)) + repeated(4, W(100, TapeCondition::EarlyWarning)) +
         std::vector<Step>{At(0, 37), W(100, TapeCondition::EndOfMedium), At(0, 37), kMark, At(1, 0)},
     recordsThenMark(37, "R100")},
    {"FixedBlocks",
     0,
     {{Do::Blocks, 512},
      W(1536),
      At(0, 3),
      W(512),
      W(1000, TapeCondition::Invalid),
      At(0, 4),
      kMark,
      W(1024),
      kReopen,
      kRewind,
      Rd(1024, TapeCondition::None, 1024, 0, 2),
      Rd(2048, TapeCondition::None, 1024, 0, 4),
      Rd(2048, TapeCondition::TapeMark, 0, 1, 0),
      Rd(512, TapeCondition::None, 512, 1, 1),
      Rd(1000, TapeCondition::Invalid, 0, 1, 1),
      Rd(512, TapeCondition::None, 512, 1, 2),
      Rd(512, TapeCondition::TapeMark, 0, 2, 0)},
     "R512 R512 R512 R512 M R512 R512 M"},
    {"FlushLeavesTheMarkOwed", 0, {W(100), {Do::Flush}, kReopen, At(1, 0)}, "R100 M"},
    {"BackingOverRecordsLeavesTheFileOpen",
     0,
     {W(100), W(100), {Do::Records, -1, TapeCondition::None, 0, 1}, kReopen, At(0, 1)},
     "R100 R100"},
    {"SpacingBackOverFilesAfterWritingStopsBeforeTheOwedMark",
     0,
     {W(10), kMark, W(20), W(20), {Do::Files, -1, TapeCondition::None, 1, 2, -1, true}, kReopen},
     "R10 M R20 R20 M"},
    {"RewindAfterWritingEndsTheFile",
     0,
     {W(10), kRewind, At(0, 0), Rd(100, TapeCondition::None, 10, 0, 1), Rd(100, TapeCondition::TapeMark, 0, 1, 0),
      RdEnd(1, 0)},
     "R10 M"},
    {"NothingRecordedIsTheEndOfData",
     0,
     {RdEnd(0, 0),
      RdEnd(0, 0),
      {Do::Files, 1, TapeCondition::EndOfData, 0, 0, -1, true},
      {Do::Records, 1, TapeCondition::EndOfData, 0, 0, -1, true},
      {Do::Files, -1, TapeCondition::BeginOfTape, 0, 0},
      {Do::Records, -1, TapeCondition::BeginOfTape, 0, 0}},
     ""},
};

// Depends on the index within the write alone, so a record read back can be checked without
// knowing which one it is. It wraps at 256: byte 0 is 3, byte 36 is 255, byte 37 is 6.
uint8_t patternAt(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

// The values index the name table in caseName(), so a new kind needs its name at the same place
// there.
enum class Kind { Image, GatheringImage, Drive };

void PrintTo(Kind kind, std::ostream* os) {
    *os << (kind == Kind::Image ? "OnAnImage" : kind == Kind::GatheringImage ? "OnAGatheringImage" : "OnADrive");
}

class BothMedia : public ::testing::TestWithParam<std::tuple<Contract, Kind>> {};

TEST_P(BothMedia, KeepTheContract) {
    const auto& [contract, kind] = GetParam();
    std::unique_ptr<Medium> medium;
    if (kind == Kind::Drive) medium = std::make_unique<DriveMedium>(contract.capacity);
    // Room for a few records: some writes go out with the next, some at once.
    else
        medium = std::make_unique<ImageMedium>(contract.capacity, kind == Kind::GatheringImage ? 300 : 0);
    std::unique_ptr<kit::media::TapeMedium> tape = medium->open();
    ASSERT_TRUE(tape);
    kit::media::TapePosition kept[2];
    bool variable = true;
    for (size_t i = 0; i < contract.steps.size(); ++i) {
        const Step& step = contract.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        kit::media::TapeResult r;
        std::vector<uint8_t> data(static_cast<size_t>(std::max(step.n, 1L)));
        switch (step.what) {
        case Do::Write:
            for (size_t b = 0; b < data.size(); ++b) data[b] = patternAt(b);
            r = tape->writeRecord(data.data(), data.size());
            break;
        case Do::Mark: r = tape->writeMark(); break;
        case Do::Read: {
            size_t length = 99;
            r = tape->readRecord(data.data(), data.size(), length);
            if (step.length >= 0) {
                EXPECT_EQ(length, static_cast<size_t>(step.length));
            }
            if (r.ok() && variable && length <= data.size()) {
                for (size_t b = 0; b < length; ++b) ASSERT_EQ(data[b], patternAt(b)) << b;
            }
            break;
        }
        case Do::Files: r = tape->spaceFiles(step.n); break;
        case Do::Records: r = tape->spaceRecords(step.n); break;
        case Do::End: r = tape->toEndOfData(); break;
        case Do::Rewind: r = tape->rewind(); break;
        case Do::Reopen:
            r = tape->close();
            tape = medium->open();
            ASSERT_TRUE(tape);
            break;
        case Do::Flush: r = tape->flush(); break;
        case Do::Blocks:
            r = tape->setBlockSize(static_cast<uint32_t>(step.n));
            variable = step.n == 0;
            break;
        case Do::Keep: r = tape->tell(kept[step.n]); break;
        case Do::Locate: r = tape->locate(kept[step.n]); break;
        case Do::Where: break;
        }
        EXPECT_EQ(r.condition, step.expect) << r.detail;
        if (step.file != -2) {
            kit::media::TapePosition p;
            ASSERT_TRUE(tape->tell(p).ok());
            bool unknownHere = medium->isDrive() && step.driveMayNotKnow;
            if (!(unknownHere && p.file == -1)) {
                EXPECT_EQ(p.file, step.file);
            }
            if (!(unknownHere && p.block == -1)) {
                EXPECT_EQ(p.block, step.block);
            }
        }
    }
    EXPECT_TRUE(tape->close().ok());
    tape.reset();
    EXPECT_EQ(medium->shape(), contract.shape);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Contract, Kind>>& info) {
    return std::string(std::get<0>(info.param).name) + ::testing::PrintToString(std::get<1>(info.param));
}

// Combine pairs each contract with each kind, so a row added to kContracts runs on all three
// without further changes here.
INSTANTIATE_TEST_SUITE_P(Contracts, BothMedia,
                         ::testing::Combine(::testing::ValuesIn(kContracts),
                                            ::testing::Values(Kind::Image, Kind::GatheringImage, Kind::Drive)),
                         caseName);

}  // namespace
