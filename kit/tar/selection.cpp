// Loading the file operands and lists, and deciding on one name.
#include "kit/tar/selection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "kit/common/fd.h"

namespace kit::tar {

namespace {

// Reads the list's lines within the bounds, from a file, a FIFO or a device.
class ListReader {
public:
    explicit ListReader(int fd) : fd_(fd) {}

    // A name may be split between two reads, so line is kept across them. A last line without a
    // newline is taken like the others.
    bool lines(std::vector<std::string>& out, std::string& why) {
        std::string line;
        char buffer[64 * 1024];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = std::strerror(errno);
                return false;
            }
            if (n == 0) break;
            read_ += static_cast<size_t>(n);
            if (read_ > kListBytesLimit) {
                why = "longer than " + std::to_string(kListBytesLimit >> 20) + " MiB, more than any list of names";
                return false;
            }
            for (const char* c = buffer; c < buffer + n; ++c) {
                if (*c != '\n') {
                    line += *c;
                    // A line of exactly PATH_MAX bytes passes here, because its last byte may be
                    // the CR that take() removes. With a PATH_MAX of 4096, a name of 4095 bytes
                    // and its CR make 4096 and are accepted; one byte more stops the reading
                    // before the line ends.
                    if (line.size() > PATH_MAX) return tooLong(why);
                    continue;
                }
                if (!take(line, out, why)) return false;
                line.clear();
            }
        }
        return line.empty() || take(line, out, why);
    }

private:
    // One line ended: CR LF taken, blank lines left out.
    bool take(std::string& line, std::vector<std::string>& out, std::string& why) {
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= PATH_MAX) return tooLong(why);
        if (line.find_first_not_of(" \t") == std::string::npos) return true;
        if (line.find('\0') != std::string::npos) {
            why = "line " + std::to_string(number_) + " holds a NUL byte, which no name can";
            return false;
        }
        // Blank lines have returned above, so only names count towards the limit.
        if (++names_ > kListNamesLimit) {
            why = "more than " + std::to_string(kListNamesLimit) + " names";
            return false;
        }
        out.push_back(line);
        return true;
    }
    bool tooLong(std::string& why) const {
        why = "line " + std::to_string(number_ + 1) + " is longer than a path can be (" + std::to_string(PATH_MAX - 1) +
              " bytes)";
        return false;
    }

    int fd_;
    size_t read_ = 0;
    size_t number_ = 0;
    size_t names_ = 0;
};

}  // namespace

bool readListFile(const std::string& word, std::vector<std::string>& lines, std::string& why) {
    Operand place;
    if (!resolveOperand(word, place, why)) return false;
    Fd fd(::open(place.host.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        why = std::strerror(errno);
        return false;
    }
    return ListReader(fd.get()).lines(lines, why);
}

bool Selection::addSpec(const std::string& word, Report& report) {
    Operand place;
    std::string why;
    if (!resolveOperand(word, place, why)) {
        report.fatal(word + ": " + why);
        return false;
    }
    FileSpec spec;
    spec.word = word;
    spec.host = place.host;
    spec.underRoot = splitName(place.underRoot);
    spec.absolute = splitName(place.host);
    spec.root = place.root;
    spec.namesDrive = place.namesDrive;
    // Only the last part is looked at: a * in an earlier part is compared by matches() as an
    // ordinary character.
    spec.wild = !spec.absolute.parts.empty() && hasWildcards(spec.absolute.parts.back());
    specs_.push_back(spec);
    return true;
}

bool Selection::addExclusion(const std::string& line, Report& report) {
    Exclusion e;
    e.anyPart = line.find_first_of("/\\") == std::string::npos && !(line.size() >= 2 && line[1] == ':');
    if (!e.anyPart) {
        Operand place;
        std::string why;
        if (!resolveOperand(line, place, why)) {
            report.fatal(line + ": " + why);
            return false;
        }
        e.underRoot = splitName(place.underRoot);
        e.absolute = splitName(place.host);
    } else {
        // excluded() reads a bare pattern from here for relative and absolute names alike.
        e.underRoot.parts.push_back(line);
    }
    exclusions_.push_back(e);
    return true;
}

bool Selection::load(const TarOptions& options, Report& report) {
    keepHidden_ = options.keepHidden;
    noSubdirectories_ = options.noSubdirectories;
    for (const std::string& word : options.fileSpecs)
        if (!addSpec(word, report)) return false;
    for (const std::string& list : options.includeLists) {
        std::vector<std::string> lines;
        std::string why;
        if (!readListFile(list, lines, why)) {
            report.fatal("cannot read the list " + list + ": " + why);
            return false;
        }
        for (const std::string& line : lines)
            if (!addSpec(line, report)) return false;
    }
    for (const FileSpec& spec : specs_) {
        // Index 0 holds the relative forms and 1 the absolute ones, as mayTake() picks them by its
        // own flag.
        for (int absolute = 0; absolute < 2; ++absolute) {
            const std::vector<std::string>& parts = spec.formFor(absolute).parts;
            std::string prefix = absolute ? "/" : "";
            // The wildcard part is left out: work/a* gives the prefix "work", and /home/me/work/a*
            // gives "/home/me/work". Without a wildcard all the parts are joined.
            for (size_t i = 0; i + (spec.wild ? 1 : 0) < parts.size(); ++i) prefix += (i ? "/" : "") + parts[i];
            prefixes_[absolute].push_back(prefix);
        }
    }
    for (const std::string& list : options.excludeLists) {
        std::vector<std::string> lines;
        std::string why;
        if (!readListFile(list, lines, why)) {
            report.fatal("cannot read the exclude list " + list + ": " + why);
            return false;
        }
        for (const std::string& line : lines)
            if (!addExclusion(line, report)) return false;
    }
    return true;
}

bool Selection::excluded(const SplitName& name) const {
    for (const Exclusion& e : exclusions_) {
        if (e.anyPart) {
            for (const std::string& part : name.parts)
                if (wildMatch(e.underRoot.parts[0], part, true)) return true;
            continue;
        }
        const SplitName& pattern = name.absolute ? e.absolute : e.underRoot;
        // An empty pattern would match every name, so it is passed over. A pattern with fewer
        // parts than the name is compared with its leading parts, so work/tmp* also excludes
        // work/tmp1/x.
        if (pattern.parts.empty() || pattern.parts.size() > name.parts.size()) continue;
        bool all = true;
        for (size_t i = 0; i < pattern.parts.size() && all; ++i) all = wildMatch(pattern.parts[i], name.parts[i], true);
        if (all) return true;
    }
    return false;
}

// The operand's parts must be the leading parts of the name, so whatever lies below a match is
// taken too, unless the -Y and dot file rules below refuse it.
bool Selection::matches(const FileSpec& spec, const SplitName& name, bool isDirectory) const {
    const std::vector<std::string>& want = spec.formFor(name.absolute).parts;
    const std::vector<std::string>& have = name.parts;
    size_t n = want.size();
    size_t literal = spec.wild ? n - 1 : n;
    if (have.size() < n || have.empty()) return false;
    for (size_t i = 0; i < literal; ++i)
        if (want[i] != have[i]) return false;
    if (spec.wild && !wildMatch(want[n - 1], have[n - 1], keepHidden_)) return false;
    // For the operand work this leaves work itself and the file work/a, but neither the directory
    // work/sub nor work/sub/a. An operand with a wildcard takes only names with as many parts as
    // it has.
    if (noSubdirectories_) {
        bool itself = have.size() == n;
        bool fileInIt = !spec.wild && have.size() == n + 1 && !isDirectory;
        if (!itself && !fileInIt) return false;
    }
    // Only the parts below the operand are tested, so a dot file named outright is still taken,
    // while work/.git/x is refused for the operand work.
    if (!keepHidden_)
        for (size_t i = n; i < have.size(); ++i)
            if (have[i][0] == '.' && have[i] != "..") return false;
    return true;
}

bool Selection::mayTake(std::string_view stored) const {
    // Such texts may split into parts that differ from how they read, so comparing them with a
    // prefix could wrongly refuse a name; selects() decides instead.
    if (specs_.empty() || stored.find("//") != std::string_view::npos || stored.find("./") != std::string_view::npos)
        return true;
    bool absolute = !stored.empty() && stored[0] == '/';
    for (const std::string& prefix : prefixes_[absolute]) {
        // A prefix of "" or "/" demands nothing of the name, as with the operand *.txt in its
        // relative form when it has one part.
        if (prefix.size() <= (absolute ? 1u : 0u)) return true;
        // The prefix must end where a part ends: work/a lets work/a and work/a/b through, but not
        // work/ab.
        if (stored.substr(0, prefix.size()) == prefix &&
            (stored.size() == prefix.size() || stored[prefix.size()] == '/'))
            return true;
    }
    return false;
}

bool Selection::selects(const SplitName& name, bool isDirectory) const {
    if (excluded(name)) return false;
    if (specs_.empty()) {
        // An operand without parts begins every name, yet matches() still applies its rules: with
        // -Y only files of a single part are left.
        static const FileSpec everything = [] {
            FileSpec all;
            all.absolute.absolute = true;
            return all;
        }();
        return matches(everything, name, isDirectory);
    }
    // Sized at the first name that gets this far. An excluded name has returned before, so it
    // never marks an operand as found.
    if (found_.size() != specs_.size()) found_.assign(specs_.size(), false);
    // After the first that takes it, only those not found yet are asked.
    bool taken = false;
    for (size_t i = 0; i < specs_.size(); ++i) {
        // The loop goes on after a match so that each operand gets its mark: with work and work/a
        // given, the member work/a/x marks both.
        if (taken && found_[i]) continue;
        if (matches(specs_[i], name, isDirectory)) found_[i] = taken = true;
    }
    return taken;
}

const FileSpec* Selection::takerOf(const SplitName& name, bool isDirectory) const {
    for (const FileSpec& spec : specs_)
        if (matches(spec, name, isDirectory)) return &spec;
    return nullptr;
}

bool Selection::takes(const SplitName& name, bool isDirectory) const {
    if (excluded(name)) return false;
    // Without operands selects() returns before it touches found_, so nothing is noted here
    // either.
    if (specs_.empty()) return selects(name, isDirectory);
    return takerOf(name, isDirectory) != nullptr;
}

std::vector<std::string> Selection::notFound() const {
    std::vector<std::string> words;
    // found_ is still empty when selects() has compared no name with the operands; all of them
    // then count as not found.
    for (size_t i = 0; i < specs_.size(); ++i)
        if (i >= found_.size() || !found_[i]) words.push_back(specs_[i].word);
    return words;
}

}  // namespace kit::tar
