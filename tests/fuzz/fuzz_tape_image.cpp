// Fuzz target for the tape image reader: any bytes as an image, walked
// forward and backward; every walk must end, stay inside the image and name
// the offset of any damage.  The bytes are also tried as a drive state file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tape_state.h"
#include "virtual_tape.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkResult(const kit::TapeResult& r, const kit::VirtualTape& tape, uint64_t size) {
    check(tape.state().offset <= size);
    check(tape.state().position.file >= 0);
    if (r.condition == kit::TapeCondition::Damaged) check(r.detail.find("at byte ") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const uint64_t limit = size / 4 + 4;  // every step crosses at least one word

    {
        kit::VirtualTape tape(std::make_unique<kit::MemoryImageStore>(bytes), kit::DriveState{}, "fuzz");
        std::vector<uint8_t> record(kit::kMaxRecord);
        size_t length = 0;
        kit::TapeResult r;
        uint64_t steps = 0;
        do {
            r = tape.readRecord(record.data(), record.size(), length);
            checkResult(r, tape, size);
            check(length <= kit::kMaxRecord);
            check(++steps <= limit);
        } while (r.ok() || r.condition == kit::TapeCondition::TapeMark || r.condition == kit::TapeCondition::BadRecord);
        r = tape.spaceFiles(-1000000);
        checkResult(r, tape, size);
        if (r.condition == kit::TapeCondition::BeginOfTape) check(tape.state().offset == 0);
        checkResult(tape.toEndOfData(), tape, size);
        checkResult(tape.spaceRecords(-3), tape, size);
        checkResult(tape.spaceFiles(2), tape, size);
        kit::TapeStatus status;
        check(tape.status(status).ok());
        checkResult(tape.writeMark(), tape, size + 4);
    }
    {
        // From the end backward, as after a run that stopped there.
        kit::DriveState end;
        end.offset = size;
        end.position = {1000, 1000, 1000};
        kit::VirtualTape tape(std::make_unique<kit::MemoryImageStore>(bytes), end, "fuzz");
        kit::TapeResult r;
        uint64_t steps = 0;
        do {
            r = tape.spaceRecords(-1);
            checkResult(r, tape, size);
            check(++steps <= limit);
        } while (r.ok() || r.condition == kit::TapeCondition::TapeMark);
        checkResult(tape.spaceFiles(-2), tape, size);
    }
    {
        kit::DriveState state;
        kit::ImageIdentity identity;
        std::string why;
        if (kit::parseState(std::string(data, data + size), state, identity, why))
            check(kit::formatState(state, identity).size() > 0);
    }
    return 0;
}
