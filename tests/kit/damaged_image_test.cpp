// Damaged images: every kind of broken framing stops the tape before the
// damage with the byte offset named; read backward it is named the same,
// and a position past it is none the tape can stand at.
#include <gtest/gtest.h>

#include "kit_fixture.h"
#include "virtual_tape.h"

using namespace kittest;
using kit::TapeCondition;

namespace {

struct Damage {
    const char* name;
    Bytes (*image)();
    bool backward;       // approached from the end of the image instead of the beginning
    uint64_t offset;     // where the damage is named, and where the tape then stands
    const char* reason;
};

Bytes goodThen(void (*bad)(Bytes&)) {
    Bytes b;
    record(b, 10);  // 18 bytes
    mark(b);        // 22
    bad(b);
    return b;
}

const std::vector<Damage> kDamages = {
    {"ReservedBitsInALength", [] { return goodThen([](Bytes& b) { word(b, 0x01000005); }); }, false, 22,
     "reserved bits set in 0x1000005"},
    {"ReservedMarker", [] { return goodThen([](Bytes& b) { word(b, 0xFF000010); }); }, false, 22, "reserved marker"},
    {"TrailerDiffersFromHeader",
     [] {
         return goodThen([](Bytes& b) {
             word(b, 4);
             word(b, 0);
             word(b, 5);
         });
     },
     false, 22, "header 0x4 but trailer 0x5"},
    {"CutInTheMiddleOfARecord",
     [] {
         return goodThen([](Bytes& b) {
             word(b, 100);
             word(b, 0);
         });
     },
     false, 22, "cut inside a record of 100 bytes"},
    {"CutInTheMiddleOfALengthWord", [] { return goodThen([](Bytes& b) { b.push_back(7); b.push_back(0); }); }, false, 22,
     "cut inside a length word"},
    {"EmptyBadRecordWithoutItsTrailer", [] { return goodThen([](Bytes& b) { word(b, 0x80000000); }); }, false, 22,
     "cut inside a record of 0 bytes"},
    {"HeaderDiffersFromTrailerBackward",
     [] {
         return goodThen([](Bytes& b) {
             word(b, 9);  // says 9 where the trailer says 8
             word(b, 0);
             word(b, 0);
             word(b, 8);
         });
     },
     true, 22, "header 0x9 but trailer 0x8"},
    {"RecordBeginsBeforeTheTape", [] { return goodThen([](Bytes& b) { word(b, 40); }); }, true, 22,
     "length 40 reaches before the tape"},
    {"ReservedBitsBackward", [] { return goodThen([](Bytes& b) { word(b, 0x00100000 | 0x02000000); }); }, true, 22,
     "reserved bits set in 0x2100000"},
};

class DamagedImage : public ::testing::TestWithParam<Damage> {};

void expectStoppedAt(kit::VirtualTape& tape, const kit::TapeResult& r, const Damage& d, uint64_t offset) {
    EXPECT_EQ(r.condition, TapeCondition::Damaged) << r.detail;
    EXPECT_NE(r.detail.find("tape image damaged at byte " + std::to_string(d.offset)), std::string::npos) << r.detail;
    EXPECT_NE(r.detail.find(d.reason), std::string::npos) << r.detail;
    EXPECT_EQ(tape.state().offset, offset);
}

TEST_P(DamagedImage, StopsBeforeTheDamageNamingItsOffset) {
    const Damage& d = GetParam();
    Bytes bytes = d.image();
    if (d.backward) {
        kit::MemoryImageStore store(bytes);
        kit::ImageReader reader(store);
        kit::simh::Item item = kit::simh::readBackward(reader, bytes.size());
        EXPECT_EQ(item.kind, kit::simh::ItemKind::Damaged);
        EXPECT_NE(item.problem.find("tape image damaged at byte " + std::to_string(d.offset)), std::string::npos)
            << item.problem;
        EXPECT_NE(item.problem.find(d.reason), std::string::npos) << item.problem;
        // A state left at the end of such an image is not trusted.
        kit::DriveState end;
        end.offset = bytes.size();
        end.position = {1, 1, static_cast<int64_t>(bytes.size())};
        kit::VirtualTape tape(std::make_unique<kit::MemoryImageStore>(bytes), end, "memory");
        std::string why;
        EXPECT_FALSE(tape.positionValid(why));
        return;
    }
    // Each operation on a fresh tape, so none profits from another's stop.
    using Op = kit::TapeResult (*)(kit::VirtualTape&);
    std::vector<Op> forward = {
        [](kit::VirtualTape& t) { return t.toEndOfData(); },
        [](kit::VirtualTape& t) { return t.spaceFiles(3); },
        [](kit::VirtualTape& t) { return t.spaceRecords(5); },
        [](kit::VirtualTape& t) {
            std::vector<uint8_t> data;
            kit::TapeResult r;
            for (int i = 0; i < 5 && (r.ok() || r.condition == TapeCondition::TapeMark); ++i) r = kittest::readInto(t, data);
            return r;
        },
    };
    for (Op op : forward) {
        kit::VirtualTape tape(std::make_unique<kit::MemoryImageStore>(bytes), kit::DriveState{}, "memory");
        ASSERT_TRUE(tape.spaceFiles(1).ok());
        uint64_t before = tape.state().offset;
        expectStoppedAt(tape, op(tape), d, before);
    }
    kit::VirtualTape tape(std::make_unique<kit::MemoryImageStore>(bytes), kit::DriveState{}, "memory");
    kit::TapeStatus s;
    ASSERT_TRUE(tape.status(s).ok());
    EXPECT_NE(s.problem.find("at byte " + std::to_string(d.offset)), std::string::npos) << s.problem;
    EXPECT_EQ(tape.state().offset, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, DamagedImage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
