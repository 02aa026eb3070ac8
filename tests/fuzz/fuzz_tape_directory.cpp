// Fuzz target for the kit's own text files read back: the tape directory
// (of either version), and with the same bytes the dump file and the
// archive-bit record (its base and the runs appended to it).  Any bytes
// are refused or read; what is read is written again and must read back
// the same, a directory read must hold each tape's members in tape order
// and in tape files it lists, every archive continued on the next volume,
// the directory read from a file in pieces must be the one read from the
// bytes at once, and a record read must read the same cut where its last
// whole run ends.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/tar/files/archive_bits.h"
#include "kit/tar/files/dump_file.h"
#include "kit/tar/files/tape_directory.h"
#include "tests/fuzz/scratch_file.h"

namespace {

// The same entries, each with the same status and path.
bool sameBits(const kit::tar::ArchiveBits& a, const kit::tar::ArchiveBits& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.indexes(); ++i) {
        if (!a.at(i).live) continue;
        size_t j = b.find(a.at(i).key);
        if (j == kit::tar::ArchiveBits::npos || !kit::tar::sameStatus(a.at(i), b.at(j)) || a.path(i) != b.path(j))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    kit::tar::TapeDirectory directory, again;
    const bool read = kit::tar::parseDirectory(text, directory, why);
    if (read) {
        for (const kit::tar::DirectoryTape& tape : directory.tapes) {
            if (tape.files.empty() || tape.files.back().continues) std::abort();
            for (size_t i = 0; i < tape.members.size(); ++i) {
                const kit::tar::DirectoryMember& m = tape.members[i];
                if (i > 0 && m.place < tape.members[i - 1].place) std::abort();
                if (!tape.fileAt(m.place.volume, m.place.file)) std::abort();
            }
            for (size_t i = 0; i + 1 < tape.files.size(); ++i)
                if (tape.files[i].continues && tape.files[i + 1].volume != tape.files[i].volume + 1) std::abort();
        }
        // Written again (always as version 2) it reads back the same, and
        // is written the same once more.
        const std::string written = kit::tar::formatDirectory(directory);
        if (!kit::tar::parseDirectory(written, again, why) || !again.notes.empty()) std::abort();
        if (kit::tar::formatDirectory(again) != written) std::abort();
        for (size_t t = 0; t < again.tapes.size(); ++t)
            if (again.tapes[t].files != directory.tapes[t].files ||
                again.tapes[t].members != directory.tapes[t].members)
                std::abort();
    }
    kit::tar::TapeDirectory loaded;
    bool exists = false;
    std::string loadWhy;
    const bool loadedOk = kit::tar::loadDirectory(ScratchFile(data, size).path(), loaded, exists, loadWhy);
    if (loadedOk != read || (read && !(loaded == directory))) std::abort();
    if (!read && loadWhy != why) std::abort();
    kit::tar::DumpTimes times, timesAgain;
    if (kit::tar::parseDump(text, times, why)) {
        if (!kit::tar::parseDump(kit::tar::formatDump(times), timesAgain, why)) std::abort();
        if (times.full.has_value() != timesAgain.full.has_value()) std::abort();
    }
    kit::tar::ArchiveBits bits, bitsAgain;
    if (kit::tar::parseBits(text, bits, why)) {
        // Written as a base it reads back the same; a run left out (cut
        // off) lies past what is whole, and the same bytes cut there read
        // the same.
        if (!kit::tar::parseBits(kit::tar::formatBits(bits), bitsAgain, why) || !sameBits(bits, bitsAgain))
            std::abort();
        if (bits.wholeBytes() > size || bits.baseBytes() > bits.wholeBytes()) std::abort();
        if (!kit::tar::parseBits(text.substr(0, bits.wholeBytes()), bitsAgain, why) || !sameBits(bits, bitsAgain))
            std::abort();
        // Changed, and the changes appended as a run to its base, it
        // reads back as changed.
        const std::string base = kit::tar::formatBits(bits);
        for (size_t i = 0; i < bitsAgain.indexes(); ++i)
            if (bitsAgain.at(i).live) {
                const std::string path = bitsAgain.path(i);
                bitsAgain.drop(bitsAgain.at(i).key);
                bitsAgain.set(kit::tar::BitKey{1, 2}, kit::tar::BitEntry{3, {4, 5}, {6, 7}, path + "\n\""});
                break;
            }
        kit::tar::ArchiveBits withRun;
        if (!kit::tar::parseBits(base + kit::tar::formatRun(bitsAgain.changes()), withRun, why) ||
            !sameBits(withRun, bitsAgain))
            std::abort();
    }
    return 0;
}
