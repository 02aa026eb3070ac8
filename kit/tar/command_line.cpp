// The words of TAR.EXE as one table: each word, its operand and what it
// sets.  Anything not in the table and not beginning with '-' is a file
// operand.
#include "kit/tar/command_line.h"

#include <cstdlib>

#include "kit/tar/tar_words.h"

namespace kit::tar {

namespace {

// The kind of a table row decides, in applyWord, which fields of TarWord are read. Blocking,
// Generation and Directory have kinds of their own because the first two check their operand and
// the last fills two fields at once.
enum class Kind { Operation, Flag, Text, List, Blocking, Generation, Directory };

// One row of the table. The pointers to members let a row name the option it sets, so that a new
// flag, text or list option needs a row and no code. Only the pointer that belongs to the row's
// kind is followed, and applyWord follows it without a null check, so such a row has to fill it
// in.
struct TarWord {
    const char* word;
    Kind kind;
    // A non-null operand also makes readWords take the next word of the command line for this row.
    const char* operand;  // name of the operand for --help, or nullptr
    const char* help;
    Operation operation = Operation::None;
    bool TarOptions::*flag = nullptr;
    std::string TarOptions::*text = nullptr;
    std::vector<std::string> TarOptions::*list = nullptr;
};

// Rows are filled by position, so a row that sets a late field gives the ones before it: {} stands
// for Operation::None, nullptr for an unused pointer. The order of the rows is the order of the
// lines in --help.
const TarWord kWords[] = {
    {kCreateWord, Kind::Operation, nullptr, "create: append a new archive at the end of the tape", Operation::Create},
    {kListWord, Kind::Operation, nullptr, "list the members of every archive on the tape", Operation::List},
    {kCompareWord, Kind::Operation, nullptr, "compare the archives on the tape with the disk", Operation::Compare},
    {kExtractWord, Kind::Operation, nullptr, "extract the members of every archive on the tape", Operation::Extract},
    {kFindWord, Kind::Operation, nullptr, "every copy of the names on the tapes the -D files know", Operation::Find},
    {kVerifyWord, Kind::Operation, nullptr, "read the whole tape and check it against the -D file's digests",
     Operation::Verify},
    {kVersionWord, Kind::Operation, nullptr, "print the version", Operation::Version},
    {kVerboseWord, Kind::Flag, nullptr, "report each file processed (-t: the long listing)", {}, &TarOptions::verbose},
    {kDirectoriesWord, Kind::Flag, nullptr, "report each directory processed", {}, &TarOptions::directories},
    {kRecordNumbersWord,
     Kind::Flag,
     nullptr,
     "show where each member lies: tape file, record, offset",
     {},
     &TarOptions::recordNumbers},
    {kKeepHiddenWord, Kind::Flag, nullptr, "include dot files and extended attributes", {}, &TarOptions::keepHidden},
    {kKeepTimesWord,
     Kind::Flag,
     nullptr,
     "keep access times: stored, restored, not changed by reading",
     {},
     &TarOptions::keepTimes},
    {kAbsolutePathsWord, Kind::Flag, nullptr, "store and restore absolute host paths", {}, &TarOptions::absolutePaths},
    {kNoSubdirectoriesWord, Kind::Flag, nullptr, "do not process subdirectories", {}, &TarOptions::noSubdirectories},
    {kCompressWord, Kind::Flag, nullptr, "compress the archive (gzip)", {}, &TarOptions::compress},
    {kMultiVolumeWord,
     Kind::Flag,
     nullptr,
     "multi-volume: at the end of the tape go on on the next volume",
     {},
     &TarOptions::multiVolume},
    {kIncludeListWord,
     Kind::List,
     "FILE",
     "process only the names listed in FILE",
     {},
     nullptr,
     nullptr,
     &TarOptions::includeLists},
    {kExcludeListWord,
     Kind::List,
     "FILE",
     "leave out what matches the patterns in FILE",
     {},
     nullptr,
     nullptr,
     &TarOptions::excludeLists},
    {kBlockingWord, Kind::Blocking, "N", "records of N x 512 bytes (default 20)"},
    {kTapeDirectoryWord, Kind::Directory, "FILE", "tape directory: -c adds, -t makes it; -x, -d, --verify use it"},
    {kGenerationWord,
     Kind::Generation,
     "f|i|s",
     "generation: f full, i incremental, s since the full",
     {},
     nullptr,
     nullptr},
    {kDumpFileWord, Kind::Text, "FILE", "dump file: when the generations began", {}, nullptr, &TarOptions::dumpFile},
};

// Words are compared whole. An operand joined to its word, as in -b20, therefore matches no row,
// and readWords refuses it as an unknown option.
const TarWord* findWord(const std::string& w) {
    for (const TarWord& entry : kWords)
        if (w == entry.word) return &entry;
    return nullptr;
}

// These words have a table apart from kWords, since each one selects a value inside out.backup,
// which no pointer to a member of TarOptions in a row could express. The --help lines for them are
// written by hand in tarUsage for the same reason.
const ArchiveBitWord* findArchiveBitWord(const std::string& w) {
    for (const ArchiveBitWord& entry : kArchiveBitWords)
        if (w == entry.word) return &entry;
    return nullptr;
}

// The letter has to match as a whole word, and out keeps its value when none does.
bool parseGeneration(const std::string& letter, Generation& out) {
    for (const GenerationWord& entry : kGenerationWords)
        if (letter == entry.letter) {
            out = entry.generation;
            return true;
        }
    return false;
}

// Accepts digits only, so no sign, blank or trailing letter reaches atoi, and at most five of
// them, so the largest value, 99999, fits an int. The range is checked after that: 00020 gives 20,
// while 0 and 40000 pass the digit test and are refused here. On false, out is unchanged.
bool parseBlocking(const std::string& text, int& out) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    int n = std::atoi(text.c_str());
    if (n < 1 || n > kMaxBlockingFactor) return false;
    out = n;
    return true;
}

// The same operation given twice is accepted; only a different one is a conflict. The word in the
// message is the later of the two, as the words are read in order.
bool setOperation(TarOptions& out, Operation op, const std::string& word, std::string& why) {
    if (out.operation != Operation::None && out.operation != op) {
        why = "only one of -c, -t, -d, -x, --find, --verify and +version may be given (" + word + " is a second)";
        return false;
    }
    out.operation = op;
    return true;
}

// What --find and --verify need, and -D given more than once.
bool checkDirectoryWords(const TarOptions& out, std::string& why) {
    // Narrowed means that names were asked for, as operands or through -T. Patterns of -X do not
    // count: they leave names out but give --find nothing to look for.
    bool narrowed = !out.fileSpecs.empty() || !out.includeLists.empty();
    // This counts the list and not tapeDirectoryFile, which holds one name however often -D was
    // given.
    if (out.tapeDirectoryFiles.size() > 1 && out.operation != Operation::Find) {
        why = "-D is given more than once: only --find reads several tape directories";
        return false;
    }
    if ((out.operation == Operation::Find || out.operation == Operation::Verify) && out.tapeDirectoryFiles.empty()) {
        why = std::string(out.operation == Operation::Find ? kFindWord : kVerifyWord) +
              " needs -D FILE, a tape directory";
        return false;
    }
    if (out.operation == Operation::Find && !narrowed) {
        why = "--find needs a name or pattern to look for (or -T FILE)";
        return false;
    }
    // A narrowed or thinned selection would leave parts of the tape unchecked, so -X is refused
    // here as well as names and -T.
    if (out.operation == Operation::Verify && (narrowed || !out.excludeLists.empty())) {
        why = "--verify checks the whole tape: it takes no file operand, -T or -X";
        return false;
    }
    return true;
}

// What a word of the table sets, with its operand.
bool applyWord(const TarWord& entry, const std::string& operand, TarOptions& out, std::string& why) {
    // Kinds that can refuse their operand return false with the reason in why; the others break
    // out to the common true.
    switch (entry.kind) {
    case Kind::Operation: return setOperation(out, entry.operation, entry.word, why);
    case Kind::Flag: out.*(entry.flag) = true; break;
    case Kind::Text: out.*(entry.text) = operand; break;
    case Kind::List: (out.*(entry.list)).push_back(operand); break;
    case Kind::Directory:
        // The single field ends up with the last -D given, while the list keeps each in order for
        // --find. Both have to be filled here, since the checks and the operations read one or the
        // other.
        out.tapeDirectoryFile = operand;
        out.tapeDirectoryFiles.push_back(operand);
        break;
    case Kind::Blocking:
        if (!parseBlocking(operand, out.blockingFactor)) {
            why = "-b takes a blocking factor from 1 to " + std::to_string(kMaxBlockingFactor) + ", not " + operand;
            return false;
        }
        break;
    case Kind::Generation:
        // As with -b, a refused operand leaves the option at its former value.
        if (!parseGeneration(operand, out.backup.generation)) {
            why = "-G takes f, i or s, not " + operand;
            return false;
        }
        break;
    }
    return true;
}

// Each word in turn: an option of the table with its operand, an
// archive-bit procedure, or a file operand.
bool readWords(const std::vector<std::string>& words, TarOptions& out, std::string& why) {
    // Stops at the first word it cannot use. What earlier words set stays in out, so after false
    // the options are not to be used.
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A later archive-bit word replaces an earlier one without a message.
        if (const ArchiveBitWord* bit = findArchiveBitWord(w)) {
            out.backup.archiveBit = bit->procedure;
            continue;
        }
        const TarWord* entry = findWord(w);
        if (!entry) {
            // An empty word counts as a file operand, and a lone - is refused like an unknown
            // option.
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
            // The next word is taken whatever it looks like, and the increment keeps the loop from
            // reading it again. With -b -t, the operand is -t, and the message is that -b does not
            // take it.
            operand = words[++i];
        }
        if (!applyWord(*entry, operand, out, why)) return false;
    }
    return true;
}

// The words taken together: what one option asks of another.
bool checkTogether(const TarOptions& out, std::string& why) {
    // Comes first, because the checks after it ask which operation was chosen.
    if (out.operation == Operation::None) {
        why = "say what to do: -c, -t, -d, -x, --find or --verify (TAR.EXE --help)";
        return false;
    }
    if (!checkDirectoryWords(out, why)) return false;
    if (out.compress && out.multiVolume) {
        why = "-z cannot be used with -M: a compressed archive cannot go on on another volume (turn one of them off)";
        return false;
    }
    const BackupProcedure& backup = out.backup;
    // A generation is measured from when earlier ones began, and only the dump file holds that.
    if (backup.generation != Generation::None && out.dumpFile.empty()) {
        why = "-G " + std::string(wordOf(backup.generation)) +
              " needs -g FILE, the dump file that keeps when the generations began";
        return false;
    }
    if (backup.generation != Generation::None && backup.archiveBit != ArchiveBitProcedure::None) {
        why = "-G and " + std::string(wordOf(backup.archiveBit)) + " are two backup procedures: give one";
        return false;
    }
    // A create with -T alone passes: the names then come from the list.
    if (out.operation == Operation::Create && out.fileSpecs.empty() && out.includeLists.empty()) {
        why = "-c needs a file or directory to archive, or -T FILE: nothing to archive";
        return false;
    }
    return true;
}

}  // namespace

// The options are reset first, so nothing from an earlier parse of the same record remains. --help
// and --version are recognized here only as the sole word, and skip the checks that would ask for
// an operation; among other words they go through the tables like the rest. The checks on the
// whole run only after every word was read, so why holds the first reason found.
bool parseTarCommand(const std::vector<std::string>& words, TarOptions& out, std::string& why) {
    out = TarOptions{};
    if (words.size() == 1 && (words[0] == "--help" || words[0] == "--version")) {
        out.operation = words[0] == "--help" ? Operation::Help : Operation::Version;
        return true;
    }
    return readWords(words, out, why) && checkTogether(out, why);
}

std::string tarUsage() {
    std::string text =
        "Usage: TAR.EXE -c|-t|-d|-x|--find|--verify [OPTION]... [FILESPEC]...\n"
        "Writes, lists, compares and restores POSIX tar (pax) archives on the tape\n"
        "named by TAPE, else the virtual tape $XDG_DATA_HOME/kovranex/tape.tap.\n"
        "Each archive is one tape file; -c appends one, the others read them all.\n\n";
    for (const TarWord& entry : kWords) {
        std::string usage = entry.word;
        if (entry.operand) usage += std::string(" ") + entry.operand;
        // Pads the word and its operand to 14 columns, and would cut a longer one. With the two
        // blanks before it the help text starts in column 16, where the hand-written lines below
        // are indented to: -b N is 4 characters and gets 10 blanks.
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
