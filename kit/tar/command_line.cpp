// The words of TAR.EXE as one table: each word, its operand and what it
// sets.  Anything not in the table and not beginning with '-' is a file
// operand.
#include "kit/tar/command_line.h"

#include <cstdlib>

namespace kit::tar {

namespace {

enum class Kind { Operation, Flag, Text, List, Blocking, Generation };

struct TarWord {
    const char* word;
    Kind kind;
    const char* operand;  // name of the operand for --help, or nullptr
    const char* help;
    Operation operation = Operation::None;
    bool TarOptions::*flag = nullptr;
    std::string TarOptions::*text = nullptr;
    std::vector<std::string> TarOptions::*list = nullptr;
};

const TarWord kWords[] = {
    {"-c", Kind::Operation, nullptr, "create: append a new archive at the end of the tape", Operation::Create},
    {"-t", Kind::Operation, nullptr, "list the members of every archive on the tape", Operation::List},
    {"-d", Kind::Operation, nullptr, "compare the archives on the tape with the disk", Operation::Compare},
    {"-x", Kind::Operation, nullptr, "extract the members of every archive on the tape", Operation::Extract},
    {"+version", Kind::Operation, nullptr, "print the version", Operation::Version},
    {"-v", Kind::Flag, nullptr, "report each file processed (-t: the long listing)", {}, &TarOptions::verbose},
    {"-E", Kind::Flag, nullptr, "report each directory processed", {}, &TarOptions::directories},
    {"-R",
     Kind::Flag,
     nullptr,
     "show where each member lies: tape file, record, offset",
     {},
     &TarOptions::recordNumbers},
    {"-p", Kind::Flag, nullptr, "include dot files and extended attributes", {}, &TarOptions::keepHidden},
    {"-pp",
     Kind::Flag,
     nullptr,
     "keep access times: stored, restored, not changed by reading",
     {},
     &TarOptions::keepTimes},
    {"-P", Kind::Flag, nullptr, "store and restore absolute host paths", {}, &TarOptions::absolutePaths},
    {"-Y", Kind::Flag, nullptr, "do not process subdirectories", {}, &TarOptions::noSubdirectories},
    {"-z", Kind::Flag, nullptr, "compress the archive (gzip)", {}, &TarOptions::compress},
    {"-M",
     Kind::Flag,
     nullptr,
     "multi-volume: at the end of the tape go on on the next volume",
     {},
     &TarOptions::multiVolume},
    {"-T",
     Kind::List,
     "FILE",
     "process only the names listed in FILE",
     {},
     nullptr,
     nullptr,
     &TarOptions::includeLists},
    {"-X",
     Kind::List,
     "FILE",
     "leave out what matches the patterns in FILE",
     {},
     nullptr,
     nullptr,
     &TarOptions::excludeLists},
    {"-b", Kind::Blocking, "N", "records of N x 512 bytes (default 20)"},
    {"-D",
     Kind::Text,
     "FILE",
     "tape directory: -c adds to it, -t makes it, -x and -d use it",
     {},
     nullptr,
     &TarOptions::tapeDirectoryFile},
    {"-G",
     Kind::Generation,
     "f|i|s",
     "generation: f full, i incremental, s since the full",
     {},
     nullptr,
     &TarOptions::generation},
    {"-g", Kind::Text, "FILE", "dump file: when the generations began", {}, nullptr, &TarOptions::dumpFile},
};

// The archive-bit procedures: the word is kept in archiveBit.
const char* const kArchiveBitWords[] = {"--reset-archive", "--archive", "--archive-only"};

const TarWord* findWord(const std::string& w) {
    for (const TarWord& entry : kWords)
        if (w == entry.word) return &entry;
    return nullptr;
}

bool parseBlocking(const std::string& text, int& out) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    int n = std::atoi(text.c_str());
    if (n < 1 || n > kMaxBlockingFactor) return false;
    out = n;
    return true;
}

bool setOperation(TarOptions& out, Operation op, const std::string& word, std::string& why) {
    if (out.operation != Operation::None && out.operation != op) {
        why = "only one of -c, -t, -d, -x and +version may be given (" + word + " is a second)";
        return false;
    }
    out.operation = op;
    return true;
}

}  // namespace

bool parseTarCommand(const std::vector<std::string>& words, TarOptions& out, std::string& why) {
    out = TarOptions{};
    if (words.size() == 1 && words[0] == "--help") {
        out.operation = Operation::Help;
        return true;
    }
    if (words.size() == 1 && words[0] == "--version") {
        out.operation = Operation::Version;
        return true;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool isArchiveBit = false;
        for (const char* bit : kArchiveBitWords)
            if (w == bit) isArchiveBit = true;
        if (isArchiveBit) {
            out.archiveBit = w;
            continue;
        }
        const TarWord* entry = findWord(w);
        if (!entry) {
            if (!w.empty() && w[0] == '-') {
                why = "unknown option " + w + " (TAR.EXE --help lists them)";
                return false;
            }
            out.fileSpecs.push_back(w);
            continue;
        }
        std::string operand;
        if (entry->operand) {
            if (i + 1 >= words.size()) {
                why = std::string(entry->word) + " needs " + entry->operand;
                return false;
            }
            operand = words[++i];
        }
        switch (entry->kind) {
        case Kind::Operation:
            if (!setOperation(out, entry->operation, w, why)) return false;
            break;
        case Kind::Flag: out.*(entry->flag) = true; break;
        case Kind::Text: out.*(entry->text) = operand; break;
        case Kind::List: (out.*(entry->list)).push_back(operand); break;
        case Kind::Blocking:
            if (!parseBlocking(operand, out.blockingFactor)) {
                why = "-b takes a blocking factor from 1 to " + std::to_string(kMaxBlockingFactor) + ", not " + operand;
                return false;
            }
            break;
        case Kind::Generation:
            if (operand != "f" && operand != "i" && operand != "s") {
                why = "-G takes f, i or s, not " + operand;
                return false;
            }
            out.generation = operand;
            break;
        }
    }
    if (out.operation == Operation::None) {
        why = "say what to do: -c, -t, -d or -x (TAR.EXE --help)";
        return false;
    }
    if (out.compress && out.multiVolume) {
        why = "-z cannot be used with -M: a compressed archive cannot go on on another volume (turn one of them off)";
        return false;
    }
    if (!out.generation.empty() && out.dumpFile.empty()) {
        why = "-G " + out.generation + " needs -g FILE, the dump file that keeps when the generations began";
        return false;
    }
    if (!out.generation.empty() && !out.archiveBit.empty()) {
        why = "-G and " + out.archiveBit + " are two backup procedures: give one";
        return false;
    }
    if (out.operation == Operation::Create && out.fileSpecs.empty() && out.includeLists.empty()) {
        why = "-c needs a file or directory to archive, or -T FILE: nothing to archive";
        return false;
    }
    return true;
}

std::string tarUsage() {
    std::string text =
        "Usage: TAR.EXE -c|-t|-d|-x [OPTION]... [FILESPEC]...\n"
        "Writes, lists, compares and restores POSIX tar (pax) archives on the tape\n"
        "named by TAPE, else the virtual tape $XDG_DATA_HOME/kovranex/tape.tap.\n"
        "Each archive is one tape file; -c appends one, the others read them all.\n\n";
    for (const TarWord& entry : kWords) {
        std::string usage = entry.word;
        if (entry.operand) usage += std::string(" ") + entry.operand;
        usage.resize(14, ' ');
        text += "  " + usage + entry.help + "\n";
    }
    text +=
        "  --reset-archive, --archive, --archive-only\n"
        "                archive-bit procedures: everything, marked; what is unmarked or\n"
        "                changed, marked; the same, marked not\n"
        "  --help, --version\n\n"
        "FILESPEC: a file or directory, * and ? in the last part; C:\\X is drive C's X,\n"
        "/x a host path.  Exit status: 0 done, 1 differences found or files skipped\n"
        "(each named), 2 fatal (no tape, damaged tape, not tar, usage).\n";
    return text;
}

}  // namespace kit::tar
