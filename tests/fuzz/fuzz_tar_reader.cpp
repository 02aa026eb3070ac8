// Fuzz target for reading archives off a tape: after two bytes of choices,
// the bytes are either a tape image as it is, or (first byte odd) an
// archive stream cut into records of a size the second byte gives, a tape
// mark after every seven of them.  A
// listing of every archive must end, without crashing, with one of the
// three exit statuses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kit/tar/command_line.h"
#include "kit/tar/operations.h"
#include "kit/tar/output/progress.h"
#include "kit/tar/output/report.h"
#include "kit/tar/selection.h"
#include "kit/media/virtual_tape.h"

namespace {

void putWord(std::vector<uint8_t>& out, uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

std::vector<uint8_t> framed(const uint8_t* data, size_t size, size_t record) {
    std::vector<uint8_t> image;
    size_t records = 0;
    for (size_t at = 0; at < size; at += record) {
        size_t n = size - at < record ? size - at : record;
        putWord(image, static_cast<uint32_t>(n));
        image.insert(image.end(), data + at, data + at + n);
        if (n & 1) image.push_back(0);
        putWord(image, static_cast<uint32_t>(n));
        if (++records % 7 == 0) putWord(image, 0);
    }
    putWord(image, 0);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t record = 512 * (1 + data[1] % 20);
    std::vector<uint8_t> image =
        data[0] & 1 ? framed(data + 2, size - 2, record) : std::vector<uint8_t>(data + 2, data + size);
    static std::FILE* sink = std::fopen("/dev/null", "w");
    kit::tar::TarOptions options;
    options.operation = kit::tar::Operation::List;
    options.verbose = data[0] & 2;
    options.recordNumbers = data[0] & 4;
    options.keepHidden = true;
    kit::tar::Progress progress(sink, false);
    kit::tar::Report report(sink, sink, progress);
    kit::tar::Selection selection;
    if (!selection.load(options, report)) std::abort();
    kit::media::VirtualTape tape(std::make_unique<kit::media::MemoryImageStore>(image), kit::media::DriveState{}, "fuzz");
    kit::tar::TarRun run{options, tape, selection, report};
    kit::tar::listArchives(run);
    int status = report.exitStatus();
    if (status < 0 || status > 2) std::abort();
    return 0;
}
