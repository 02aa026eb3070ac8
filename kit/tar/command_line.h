// TAR.EXE's command line: the words the menus and the script runner pass,
// in any order, read into one record of options.
#pragma once

#include <string>
#include <vector>

#include "kit/tar/files/backup_procedure.h"

namespace kit::tar {

enum class Operation { None, Create, List, Compare, Extract, Find, Verify, Version, Help };

struct TarOptions {
    Operation operation = Operation::None;
    bool verbose = false;                   // -v: each file processed
    bool directories = false;               // -E: each directory processed
    bool recordNumbers = false;             // -R: where each member's headers lie
    bool keepHidden = false;                // -p: dot files and extended attributes
    bool keepTimes = false;                 // -pp: access times
    bool absolutePaths = false;             // -P
    bool noSubdirectories = false;          // -Y
    bool compress = false;                  // -z
    int blockingFactor = 20;                // -b: records of blockingFactor x 512 bytes
    std::vector<std::string> fileSpecs;     // the file operands, as given
    std::vector<std::string> includeLists;  // -T
    std::vector<std::string> excludeLists;  // -X

    // The tape directory, the generations, the archive bits and volumes.
    bool multiVolume = false;                     // -M
    std::string tapeDirectoryFile;                // -D
    std::vector<std::string> tapeDirectoryFiles;  // every -D: --find reads several
    BackupProcedure backup;                       // -G f|i|s, --reset-archive, --archive, --archive-only
    std::string dumpFile;                         // -g

    size_t recordSize() const { return static_cast<size_t>(blockingFactor) * 512; }
};

constexpr int kMaxBlockingFactor = 32767;  // a record stays under 16 MiB

// The words after the program name.  False with a one-line reason on a
// usage error.
bool parseTarCommand(const std::vector<std::string>& words, TarOptions& out, std::string& why);

// The --help text.
std::string tarUsage();

}  // namespace kit::tar
