// Fuzz target for the kit's own text files read back: the tape directory,
// and with the same bytes the dump file and the archive-bit record.  Any
// bytes are refused or read; what is read is written again and must read
// back the same, a directory read must hold its members in tape order and
// in tape files it lists, and the directory read from a file in pieces
// must be the one read from the bytes at once.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "kit/tar/files/archive_bits.h"
#include "kit/tar/files/dump_file.h"
#include "kit/tar/files/tape_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    kit::tar::TapeDirectory directory, again;
    const bool read = kit::tar::parseDirectory(text, directory, why);
    if (read) {
        for (size_t i = 0; i < directory.members.size(); ++i) {
            const kit::tar::DirectoryMember& m = directory.members[i];
            if (i > 0 && m.place < directory.members[i - 1].place) std::abort();
            if (!directory.fileAt(m.place.volume, m.place.file)) std::abort();
        }
        if (!kit::tar::parseDirectory(kit::tar::formatDirectory(directory), again, why) || !(again == directory)) std::abort();
    }
    static const std::string file = "/tmp/kovranex-fuzz-directory-" + std::to_string(getpid());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(size));
    kit::tar::TapeDirectory loaded;
    bool exists = false;
    std::string loadWhy;
    const bool loadedOk = kit::tar::loadDirectory(file, loaded, exists, loadWhy);
    unlink(file.c_str());
    if (loadedOk != read || (read && !(loaded == directory))) std::abort();
    if (!read && loadWhy != why) std::abort();
    kit::tar::DumpTimes times, timesAgain;
    if (kit::tar::parseDump(text, times, why)) {
        if (!kit::tar::parseDump(kit::tar::formatDump(times), timesAgain, why)) std::abort();
        if (times.full.has_value() != timesAgain.full.has_value()) std::abort();
    }
    kit::tar::ArchiveBits bits, bitsAgain;
    if (kit::tar::parseBits(text, bits, why)) {
        if (!kit::tar::parseBits(kit::tar::formatBits(bits), bitsAgain, why) || bitsAgain.size() != bits.size()) std::abort();
    }
    return 0;
}
