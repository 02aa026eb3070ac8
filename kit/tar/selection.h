// Which names an operation takes, the same in all four: the file
// operands and the names of -T lists (a file, a directory with
// everything below it, * and ? in the last part), less what the -X
// patterns match; without -p no dot files; with -Y no subdirectories.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/tar/command_line.h"
#include "kit/tar/disk/names.h"
#include "kit/tar/output/report.h"

namespace kit::tar {

// A file operand, relative to its drive's root and as a host path;
// a stored or member name is matched against the form it has itself.
struct FileSpec {
    std::string word;         // as given
    std::string host;         // the host path to walk from
    SplitName underRoot;      // work/a
    SplitName absolute;       // /home/me/work/a
    std::string root;         // the host directory underRoot is relative to: its drive's root
    bool namesDrive = false;  // by a drive letter or as a host path
    bool wild = false;        // the last part has * or ?

    const SplitName& formFor(bool absoluteName) const { return absoluteName ? absolute : underRoot; }
};

class Selection {
public:
    // Reads the file operands and the -T and -X files; false, with the
    // fatal error reported, when one cannot be read or resolved.
    bool load(const TarOptions& options, Report& report);

    // No file operand at all: every name (the read operations).
    const std::vector<FileSpec>& specs() const { return specs_; }

    // Whether a member of an archive is taken; each file operand that
    // takes it is noted as found.
    bool selects(const SplitName& name, bool isDirectory) const;
    // The first file operand that takes the name, or nullptr; nothing is
    // noted as found.
    const FileSpec* takerOf(const SplitName& name, bool isDirectory) const;
    // The same, noting nothing: for a name the tape may not bear out.
    bool takes(const SplitName& name, bool isDirectory) const;
    // The file operands, as given, that took no member read so far.
    std::vector<std::string> notFound() const;
    // False when the stored name cannot be taken, told from its text
    // alone (cheaper than splitting it); true when selects() must decide.
    bool mayTake(std::string_view stored) const;
    // Whether a name falls under an -X pattern.
    bool excluded(const SplitName& name) const;
    bool keepHidden() const { return keepHidden_; }
    bool noSubdirectories() const { return noSubdirectories_; }

private:
    struct Exclusion {
        bool anyPart;         // a bare pattern: matched against each part
        SplitName underRoot;  // otherwise a path, as a prefix of the name
        SplitName absolute;
    };
    bool addSpec(const std::string& word, Report& report);
    bool addExclusion(const std::string& line, Report& report);
    bool matches(const FileSpec& spec, const SplitName& name, bool isDirectory) const;

    std::vector<FileSpec> specs_;
    // Of each file operand, whether it took a member.
    mutable std::vector<bool> found_;
    // Of each file operand, what every name it takes begins with: the
    // parts before any wildcard, relative and absolute.
    std::vector<std::string> prefixes_[2];
    std::vector<Exclusion> exclusions_;
    bool keepHidden_ = false;
    bool noSubdirectories_ = false;
};

// What a list file may hold: far more than any list of names a person or
// a script makes, and little enough memory that a list that never ends
// (a device, a FIFO fed forever) is found out early.
constexpr size_t kListBytesLimit = size_t(16) << 20;
constexpr size_t kListNamesLimit = 250000;

// The lines of a list file: CR LF or LF, blank lines left out.  False with
// the reason in why when it cannot be read, a line is longer than a path
// can be or holds a NUL byte (the reason names the line), or the list is
// beyond the limits above.
bool readListFile(const std::string& word, std::vector<std::string>& lines, std::string& why);

}  // namespace kit::tar
