// Fuzz target for the tape image reader: any bytes as an image, walked
// forward and backward; every walk must end, stay inside the image and name
// the offset of any damage; the index built of it must be one its saved
// form gives back.  The bytes are also tried as a drive state file and as
// a saved index.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/media/tape_index.h"
#include "kit/media/tape_state.h"
#include "kit/media/virtual_tape.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkResult(const kit::media::TapeResult& r, const kit::media::VirtualTape& tape, uint64_t size) {
    check(tape.state().offset <= size);
    check(tape.state().position.file >= 0);
    if (r.condition == kit::media::TapeCondition::Damaged) check(r.detail.find("at byte ") != std::string::npos);
}

void checkIndex(const std::vector<uint8_t>& bytes) {
    kit::media::MemoryImageStore store(bytes);
    kit::media::ImageReader reader(store);
    kit::media::TapeIndex index;
    check(kit::media::buildIndex(reader, index) == 0);
    check(index.endOfData <= bytes.size());
    kit::media::ImageIdentity id{bytes.size(), 1, 2, 3, 4};
    kit::media::TapeIndex back;
    kit::media::ImageIdentity backId;
    std::string why;
    check(kit::media::parseIndex(kit::media::formatIndex(index, id), back, backId, why));
    check(back == index && backId == id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const uint64_t limit = size / 2 + 4;  // every step crosses at least half a word

    checkIndex(bytes);
    {
        kit::media::VirtualTape tape(std::make_unique<kit::media::MemoryImageStore>(bytes), kit::media::DriveState{}, "fuzz");
        // No record of the image is longer than the image.
        std::vector<uint8_t> record(size + 1);
        size_t length = 0;
        kit::media::TapeResult r;
        uint64_t steps = 0;
        do {
            r = tape.readRecord(record.data(), record.size(), length);
            checkResult(r, tape, size);
            check(length <= size);
            check(++steps <= limit);
        } while (r.ok() || r.condition == kit::media::TapeCondition::TapeMark || r.condition == kit::media::TapeCondition::BadRecord);
        r = tape.spaceFiles(-1000000);
        checkResult(r, tape, size);
        if (r.condition == kit::media::TapeCondition::BeginOfTape) check(tape.state().offset == 0);
        checkResult(tape.toEndOfData(), tape, size);
        checkResult(tape.spaceRecords(-3), tape, size);
        checkResult(tape.spaceFiles(2), tape, size);
        kit::media::TapeStatus status;
        check(tape.status(status).ok());
        checkResult(tape.writeMark(), tape, size + 4);
    }
    {
        // From the end of data backward, as after a run that stopped there.
        kit::media::VirtualTape tape(std::make_unique<kit::media::MemoryImageStore>(bytes), kit::media::DriveState{}, "fuzz");
        checkResult(tape.toEndOfData(), tape, size);
        kit::media::TapeResult r;
        uint64_t steps = 0;
        do {
            r = tape.spaceRecords(-1);
            checkResult(r, tape, size);
            check(++steps <= limit);
        } while (r.ok() || r.condition == kit::media::TapeCondition::TapeMark);
        checkResult(tape.spaceFiles(-2), tape, size);
        // A saved position past the end is never taken for one.
        kit::media::DriveState end;
        end.offset = size + 1;
        end.position = {1, 1, static_cast<int64_t>(size + 1)};
        kit::media::VirtualTape beyond(std::make_unique<kit::media::MemoryImageStore>(bytes), end, "fuzz");
        std::string why;
        check(!beyond.positionValid(why));
    }
    {
        std::string text(data, data + size);
        kit::media::DriveState state;
        kit::media::ImageIdentity identity;
        std::string why;
        if (kit::media::parseState(text, state, identity, why)) check(kit::media::formatState(state, identity).size() > 0);
        kit::media::TapeIndex index;
        if (kit::media::parseIndex(text, index, identity, why)) {
            kit::media::TapeIndex again;
            check(kit::media::parseIndex(kit::media::formatIndex(index, identity), again, identity, why) && again == index);
        }
    }
    return 0;
}
