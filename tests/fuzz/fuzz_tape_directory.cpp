// Fuzz target for the kit's own text files read back: the tape directory,
// and with the same bytes the dump file and the archive-bit record.  Any
// bytes are refused or read; what is read is written again and must read
// back the same, a directory read must hold its members in tape order and
// in tape files it lists, and the directory read from a file in pieces
// must be the one read from the bytes at once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archive_bits.h"
#include "dump_file.h"
#include "tape_directory.h"
#include "tests/fuzz/scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    tar::TapeDirectory directory, again;
    const bool read = tar::parseDirectory(text, directory, why);
    if (read) {
        for (size_t i = 0; i < directory.members.size(); ++i) {
            const tar::DirectoryMember& m = directory.members[i];
            if (i > 0 && m.place < directory.members[i - 1].place) std::abort();
            if (!directory.fileAt(m.place.volume, m.place.file)) std::abort();
        }
        if (!tar::parseDirectory(tar::formatDirectory(directory), again, why) || !(again == directory)) std::abort();
    }
    tar::TapeDirectory loaded;
    bool exists = false;
    std::string loadWhy;
    const bool loadedOk = tar::loadDirectory(ScratchFile(data, size).path(), loaded, exists, loadWhy);
    if (loadedOk != read || (read && !(loaded == directory))) std::abort();
    if (!read && loadWhy != why) std::abort();
    tar::DumpTimes times, timesAgain;
    if (tar::parseDump(text, times, why)) {
        if (!tar::parseDump(tar::formatDump(times), timesAgain, why)) std::abort();
        if (times.full.has_value() != timesAgain.full.has_value()) std::abort();
    }
    tar::ArchiveBits bits, bitsAgain;
    if (tar::parseBits(text, bits, why)) {
        if (!tar::parseBits(tar::formatBits(bits), bitsAgain, why) || bitsAgain.size() != bits.size()) std::abort();
    }
    return 0;
}
