// The words of TAPE.EXE and what each does to the tape and prints.
#include "kit/tape/tape_commands.h"

#include "kit/tape/tape_words.h"

#include <strings.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "kit/common/size_text.h"
#include "kit/tape/tape_copy.h"

namespace kit::tape {

namespace {

// File and block are checked apart, since a negative number in either means that one is not known:
// file 2 with block -1 gives "tape file 2, block unknown".
std::string where(const media::TapePosition& p) {
    std::string block = p.block >= 0 ? std::to_string(p.block) : "unknown";
    std::string file = p.file >= 0 ? std::to_string(p.file) : "unknown";
    return "tape file " + file + ", block " + block;
}

// Meant for the end of a success message: if tell() fails, only the wording changes and the
// command's exit code stays as it was.
std::string now(media::TapeMedium& tape) {
    media::TapePosition p;
    return tape.tell(p).ok() ? where(p) : "an unknown position";
}

// The sign is dropped, because callers pass backward counts as they are: -1 gives "1 block", -3 "3
// blocks" and 0 "0 blocks".
std::string plural(long n, const char* unit) {
    long size = n < 0 ? -n : n;
    return std::to_string(size) + " " + unit + (size == 1 ? "" : "s");
}

int fail(const media::TapeResult& r, std::ostream& err) {
    err << "TAPE.EXE: " << r.detail << "\n";
    return kExitTape;
}

// A move that stopped early: how far it got and where it stands, on one
// line; damage or a drive error gets the position on a line of its own.
int stopped(media::TapeMedium& tape, const media::TapeResult& r, long asked, const char* unit, std::ostream& err) {
    // The position is asked for after the move has stopped, so it is where the tape was left, not
    // where the command began. If tell() fails, the message simply goes without it.
    media::TapePosition here;
    bool known = tape.tell(here).ok();
    // A drive cannot always say how far a move that stopped got.
    std::string sofar = r.done >= 0 ? " after " + std::to_string(r.done) + " of " + plural(asked, unit) : "";
    // End of data and tape mark leave their line open, and the position is added to it below the
    // switch. FILE 5 that stops after two files prints "end of data after 2 of 5 tape files; now
    // at ...". The other cases finish their output themselves and return.
    switch (r.condition) {
    case media::TapeCondition::EndOfData: err << "TAPE.EXE: end of data" << sofar; break;
    case media::TapeCondition::TapeMark: err << "TAPE.EXE: tape mark crossed" << sofar; break;
    case media::TapeCondition::BeginOfTape:
        // The beginning of tape is the position.
        err << "TAPE.EXE: beginning of tape reached" << sofar << "\n";
        return kExitTape;
    case media::TapeCondition::NoTape: return fail(r, err);
    default:
        err << "TAPE.EXE: " << r.detail << "\n";
        if (known) err << "TAPE.EXE: stopped at " << where(here) << "\n";
        return kExitTape;
    }
    if (known) err << "; now at " << where(here);
    err << "\n";
    return kExitTape;
}

// n is the count as the user gave it, so its sign picks the direction word. The position printed
// is read back from the tape, not worked out from n.
int moved(media::TapeMedium& tape, long n, const char* unit, std::ostream& out) {
    if (n == 0)
        out << "Tape not moved: at " << now(tape) << ".\n";
    else
        out << "Moved " << (n > 0 ? "forward " : "back ") << plural(n, unit) << ": now at " << now(tape) << ".\n";
    return kExitOk;
}

int doLoad(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    if (media::TapeResult r = tape.load(); !r.ok()) return fail(r, err);
    out << "Tape loaded: at beginning of tape.\n";
    return kExitOk;
}

int doUnload(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    media::TapePosition here;
    // Only the NoTape answer ends the command here, and as a success, so unloading twice does no
    // harm to a script. Any other failure of tell() is passed over, and unload() then reports what
    // it finds itself.
    if (tape.tell(here).condition == media::TapeCondition::NoTape) {
        out << "No tape loaded: nothing to unload.\n";
        return kExitOk;
    }
    if (media::TapeResult r = tape.unload(); !r.ok()) return fail(r, err);
    out << "Tape rewound and unloaded.\n";
    return kExitOk;
}

std::string blockSizeText(uint32_t size) {
    return size == 0 ? "variable block size" : "block size " + std::to_string(size) + " bytes";
}

// Three short lines: the device, the drive and its position, what is on
// the tape.
int doInquire(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    media::TapeStatus s;
    if (media::TapeResult r = tape.status(s); !r.ok()) return fail(r, err);
    out << (s.kind == "virtual tape" ? "Virtual tape " : "Tape drive ") << s.device << "\n";
    if (!s.loaded) {
        out << "No tape loaded, " << blockSizeText(s.blockSize) << ".\n";
        return kExitOk;
    }
    out << "Loaded, at " << where(s.position);
    if (s.atBeginning)
        out << " (beginning of tape)";
    else if (s.atEndOfData)
        out << " (end of data)";
    out << ", " << blockSizeText(s.blockSize) << ".\n";
    std::string tapeLine;
    // Puts the comma before every part but the first, so facts the drive does not report leave no
    // gap in the line.
    auto add = [&tapeLine](const std::string& part) { tapeLine += (tapeLine.empty() ? "" : ", ") + part; };
    if (s.filesRecorded) add(plural(*s.filesRecorded, "tape file"));
    // Full needs both figures and is tested first: at or above capacity the line says "(full)"
    // even where the end-of-medium flag is set too. Without a capacity the flag alone can give
    // "(nearly full)".
    bool full = s.capacity && s.bytesUsed && *s.bytesUsed >= *s.capacity;
    const char* nearEnd = full ? " (full)" : s.atEndOfMedium ? " (nearly full)" : "";
    // The note on fullness hangs on the bytes used. A drive that gives no such figure but has
    // passed the early warning gets that said as a part of its own.
    if (s.bytesUsed)
        add(sizeText(*s.bytesUsed) + (s.capacity ? " of " + sizeText(*s.capacity) : std::string()) + " used" + nearEnd);
    else if (s.atEndOfMedium)
        add("past the early warning");
    if (s.writeProtected) add(*s.writeProtected ? "write-protected" : "not write-protected");
    if (!tapeLine.empty()) {
        // The line may begin with any of the parts, so the capital is set at the end: "not
        // write-protected" becomes "Not write-protected", and a leading digit stays as it is. The
        // cast is needed because toupper() is undefined for negative char values.
        tapeLine[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(tapeLine[0])));
        out << tapeLine << ".\n";
    }
    // A problem does not suppress the report: the lines above are already out, the problem goes to
    // err, and the exit code becomes kExitTape.
    if (!s.problem.empty()) {
        err << "TAPE.EXE: " << s.problem << "\n";
        return kExitTape;
    }
    return kExitOk;
}

int doBlockSize(media::TapeMedium& tape, long size, std::ostream& out, std::ostream& err) {
    // The cast loses nothing, as parseTapeCommand() lets through only 512, 1024 and 0.
    if (media::TapeResult r = tape.setBlockSize(static_cast<uint32_t>(size)); !r.ok()) return fail(r, err);
    if (size == 0)
        out << "Block size set to variable: each write is one record.\n";
    else
        out << "Block size set to " << size << " bytes.\n";
    return kExitOk;
}

int doRetension(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    if (media::TapeResult r = tape.retension(); !r.ok()) return fail(r, err);
    out << "Tape retensioned: at beginning of tape.\n";
    return kExitOk;
}

int doRewind(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    if (media::TapeResult r = tape.rewind(); !r.ok()) return fail(r, err);
    out << "Tape rewound: at beginning of tape.\n";
    return kExitOk;
}

int doErase(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    // Each step runs only if the one before succeeded, and the first failure is the one reported.
    // The first rewind makes the erase start at the beginning of tape; the last makes the position
    // in the message true.
    media::TapeResult r = tape.rewind();
    if (r.ok()) r = tape.erase();
    if (r.ok()) r = tape.rewind();
    if (!r.ok()) return fail(r, err);
    out << "Tape erased: nothing recorded, at beginning of tape.\n";
    return kExitOk;
}

// FILE n goes to the beginning of the tape file n files away: forward past
// n marks, backward past n + 1 marks and then forward over the last one.
int doFile(media::TapeMedium& tape, long n, std::ostream& out, std::ostream& err) {
    media::TapePosition here;
    if (media::TapeResult r = tape.tell(here); !r.ok()) return fail(r, err);
    if (n > 0) {
        if (media::TapeResult r = tape.spaceFiles(n); !r.ok()) return stopped(tape, r, n, "tape file", err);
        return moved(tape, n, "tape file", out);
    }
    // For example, from file 5, FILE -4 has target 1, and 1 < 4, so it rewinds and spaces forward
    // one mark. FILE -1 has target 4, not below 1, so it goes back two marks and forward one. With
    // here.file unknown (negative) target means nothing, and the test below keeps it from being
    // used.
    long target = here.file + n;
    // Nearer the beginning than here: rewinding and spacing forward is the
    // shorter way on a drive.
    if (here.file >= 0 && target < here.file - target) {
        if (media::TapeResult r = tape.rewind(); !r.ok()) return fail(r, err);
        // More files back than there are: FILE -5 from file 3 has target -2. The tape is already
        // rewound, and here.file is the number of files it came back over, so the message says
        // "after 3 of 5 tape files".
        if (target < 0) {
            err << "TAPE.EXE: beginning of tape reached after " << here.file << " of " << plural(n, "tape file")
                << "\n";
            return kExitTape;
        }
        if (media::TapeResult r = tape.spaceFiles(target); !r.ok()) return stopped(tape, r, -n, "tape file", err);
    } else {
        // n is zero or negative here, so n - 1 asks for one mark more than the files to go back.
        media::TapeResult r = tape.spaceFiles(n - 1);
        // The first tape file has no mark before it, so the extra mark cannot be found there. If
        // -n marks were crossed before the beginning of tape, the tape already stands where it
        // should: FILE 0 in file 0 stops with done 0. Spacing forward then would land in the next
        // file, so that step is skipped.
        if (r.condition == media::TapeCondition::BeginOfTape && r.done == -n)
            r = {};
        else if (r.ok())
            r = tape.spaceFiles(1);
        if (!r.ok()) return stopped(tape, r, -n, "tape file", err);
    }
    if (n == 0) {
        out << "At the beginning of this tape file: " << now(tape) << ".\n";
        return kExitOk;
    }
    return moved(tape, n, "tape file", out);
}

int doBlock(media::TapeMedium& tape, long n, std::ostream& out, std::ostream& err) {
    // BLOCK 0 moves nothing, but tell() is still asked, so that a missing tape is reported as a
    // failure and not as "Tape not moved".
    if (n == 0) {
        media::TapePosition here;
        if (media::TapeResult r = tape.tell(here); !r.ok()) return fail(r, err);
    } else if (media::TapeResult r = tape.spaceRecords(n); !r.ok()) {
        return stopped(tape, r, n, "block", err);
    }
    return moved(tape, n, "block", out);
}

int doEnd(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    if (media::TapeResult r = tape.toEndOfData(); !r.ok()) return stopped(tape, r, 0, "block", err);
    out << "At end of data: " << now(tape) << ".\n";
    return kExitOk;
}

int doTell(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    media::TapePosition p;
    if (media::TapeResult r = tape.tell(p); !r.ok()) return fail(r, err);
    out << "At " << where(p);
    out << ".\n";
    return kExitOk;
}

int doMark(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    if (media::TapeResult r = tape.writeMark(); !r.ok()) return fail(r, err);
    out << "Tape mark written: now at " << now(tape) << ".\n";
    return kExitOk;
}

int doRead(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    // Looks at the process's own standard output, not at out, and does so before the tape is
    // touched, so a refusal leaves the position as it was.
    if (isatty(STDOUT_FILENO)) {
        err << "TAPE.EXE: READ writes the tape file to standard output, which is a terminal: send it to a file "
               "(TAPE.EXE READ > file.tar) or a program\n";
        return kExitUsage;
    }
    return copyTapeFileOut(tape, out, err);
}

int doAppend(media::TapeMedium& tape, long, std::ostream& out, std::ostream& err) {
    return appendTapeFile(tape, std::cin, out, err);
}

// Takes an optional sign and then digits only; value is set only on success. The digits are
// checked first because strtol() would accept leading blanks and stop quietly at the x of "12x".
// Empty text is refused too: text[0] is then the terminating null, and the size test fails.
bool parseNumber(const std::string& text, long& value) {
    size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() <= digits) return false;
    for (size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // Too many digits clamp to the long's limits, which no count reaches.
    value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

// Built once, on the first call, and kept until the program ends. TapeCommand::word points into
// this vector, so it must stay unchanged and must not be returned as a copy.
const std::vector<TapeWord>& tapeWords() {
    static const std::vector<TapeWord> words = {
        {kLoadWord, Operand::None, media::TapeAccess::Control, "LOAD",
         "load the tape and stand at the beginning of tape", doLoad},
        {kUnloadWord, Operand::None, media::TapeAccess::Control, "UNLOAD", "rewind and unload the tape", doUnload},
        {kInquireWord, Operand::None, media::TapeAccess::Control, "INQ",
         "report the drive, the tape and the position (never moves the tape)", doInquire},
        {kBlockSizeWord, Operand::BlockSize, media::TapeAccess::Control, "BLOCKSIZE 512|1024|0",
         "set the block size; 0 is variable", doBlockSize},
        {kRetensionWord, Operand::None, media::TapeAccess::Read, "RET",
         "retension the tape (ends at the beginning of tape)", doRetension},
        {kRewindWord, Operand::None, media::TapeAccess::Read, "REW", "rewind to the beginning of tape", doRewind},
        {kEraseWord, Operand::None, media::TapeAccess::ReadWrite, "ERASE", "erase the whole tape", doErase},
        {kFileWord, Operand::Count, media::TapeAccess::Read, "FILE n",
         "go to the beginning of the tape file n files on (negative: back)", doFile},
        {kBlockWord, Operand::Count, media::TapeAccess::Read, "BLOCK n", "move n blocks (negative: back)", doBlock},
        {kEndWord, Operand::None, media::TapeAccess::Read, "END", "go to the end of the recorded data", doEnd},
        {kTellWord, Operand::None, media::TapeAccess::Control, "TELL", "tell the tape file and block", doTell},
        {kMarkWord, Operand::None, media::TapeAccess::ReadWrite, "MARK",
         "write a tape mark here (what followed is lost)", doMark},
        {kReadWord, Operand::None, media::TapeAccess::Read, "READ",
         "copy this tape file, from here to its mark, to standard output", doRead},
        {kAppendWord, Operand::None, media::TapeAccess::ReadWrite, "APPEND",
         "append standard input after the last tape file, as a tape file of its own", doAppend},
    };
    return words;
}

bool parseTapeCommand(const std::vector<std::string>& words, TapeCommand& out, std::string& why) {
    if (words.empty()) {
        why = "no command word given (TAPE.EXE --help lists the words)";
        return false;
    }
    // Clears what an earlier parse left, so a word without an operand does not carry an old one.
    // After a false return out may be partly filled and is not to be run.
    out = TapeCommand{};
    for (const TapeWord& word : tapeWords())
        if (strcasecmp(word.name, words[0].c_str()) == 0) out.word = &word;
    if (!out.word) {
        why = "unknown word \"" + words[0] + "\" (TAPE.EXE --help lists the words)";
        return false;
    }
    // The count includes the command word itself. As words is not empty here, too few can only
    // mean that a word with an operand came without it.
    size_t wanted = out.word->operand == Operand::None ? 1 : 2;
    if (words.size() != wanted) {
        why = words.size() < wanted ? std::string(out.word->name) + " needs an operand: " + out.word->usage
                                    : std::string(out.word->name) + " takes " +
                                          (wanted == 1 ? "no operand" : "one operand") + ": " + out.word->usage;
        return false;
    }
    if (out.word->operand == Operand::Count) {
        bool number = parseNumber(words[1], out.operand);
        // The limits refuse the values strtol() clamps, and leave room for the n - 1 in doFile():
        // -2147483646 - 1 still fits a 32-bit int.
        if (!number || out.operand > 2147483646 || out.operand < -2147483646) {
            why = std::string(out.word->name) + (number ? " count out of range: \"" : " needs a whole number, not \"") +
                  words[1] + "\"";
            return false;
        }
    }
    if (out.word->operand == Operand::BlockSize) {
        const std::string& size = words[1];
        // Compared as text, so other spellings of the same number, such as "+512" or "0512", are
        // refused.
        if (size != "512" && size != "1024" && size != "0") {
            why = "BLOCKSIZE takes 512, 1024 or 0 (variable), not \"" + size + "\"";
            return false;
        }
        out.operand = std::atol(size.c_str());
    }
    return true;
}

// command.word must be set, which holds once parseTapeCommand() has returned true; it is not
// checked here. The result is the action's exit code.
int runTapeCommand(media::TapeMedium& tape, const TapeCommand& command, std::ostream& out, std::ostream& err) {
    return command.word->action(tape, command.operand, out, err);
}

}  // namespace kit::tape
