// The archiver tests' fixture.
#include "tests/tar/tar_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/support/program.h"

namespace tartest {

// Helpers and a fixture that run archiver programs in a throwaway directory and turn tapes and
// file trees into values a test can compare. SetUp builds the directory with its two drives and a
// blank tape, env() points the programs at them, and tar, tapeExe, gnuTar and bsdtar pass through
// runIn to give an Outcome. Tape images are read back by tapeFiles and recordCounts, both through
// walkImage, and are built by writeImage through writeRecords in the same layout. describeTree
// turns a directory into sorted text. TearDown removes what SetUp made, so paths under root hold
// only while a test runs.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened leaves the stream empty, so a missing file reads the same as an
    // empty one.
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of its statement, so the bytes are flushed before the
// chmod. The chmod is needed because the umask would cut the mode of a newly created file, and an
// existing file would keep its old one.
void writeFile(const std::string& path, const std::string& bytes, unsigned mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    chmod(path.c_str(), mode);
}

void makeDirs(const std::string& path) {
    // Makes each prefix in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the leading
    // slash. Results are ignored, so directories that already exist are no obstacle.
    for (size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
}

// Splits at white space alone and knows no quoting, so an argument holding a blank cannot be
// passed this way.
std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Empty lines are kept, but a newline at the very end adds no empty last line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

Outcome runIn(const std::string& cwd, const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env) {
    testsupport::Command command;
    command.program = program;
    command.args = args;
    command.cwd = cwd;
    command.env = env;
    testsupport::Finished done = testsupport::run(command);
    // A program that does not start fails the test without ending it; the caller still gets an
    // Outcome.
    EXPECT_TRUE(done.started) << done.failure;
    return {done.status(), done.out, done.err};
}

namespace {

// Reads four bytes, lowest first. The caller must make sure that at + 4 lies within the image. The
// step through uint8_t keeps a byte of 0x80 or more from spreading its sign into the higher bits.
uint32_t wordAt(const std::string& image, size_t at) {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(static_cast<uint8_t>(image[at + i])) << (8 * i);
    return w;
}

// The reverse of wordAt: 10240 (0x2800) is written as 00 28 00 00.
void putWord(std::string& out, uint32_t w) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(w >> (8 * i));
}

// Calls record(file, data) for each record and mark(file) after each mark.
void walkImage(const std::string& image, const std::function<void(size_t, std::string_view)>& record,
               const std::function<void(size_t)>& mark) {
    size_t file = 0;
    // Requiring four bytes for each word ends the walk quietly at a cut-off image, and keeps the
    // substr below from starting past the end.
    for (size_t at = 0; at + 4 <= image.size();) {
        uint32_t w = wordAt(image, at);
        at += 4;
        if (w == 0) {
            // The mark carries the number of the file it closes; records after it belong to the
            // next number.
            mark(file++);
            continue;
        }
        if (w >= 0xFF000000u) break;
        size_t n = w & 0xFFFFFF;
        // If the image ends inside the record, the view is shorter than n.
        record(file, std::string_view(image).substr(at, n));
        // Skips the data, a pad byte when the length is odd, and the closing length word: a record
        // of 5 bytes takes 5 + 1 + 4 after its first word. The closing word is not compared with
        // the first.
        at += n + (n & 1) + 4;
    }
}

}  // namespace

std::vector<std::string> tapeFiles(const std::string& image) {
    std::string bytes = readFile(image);
    // Starts with one open file, and each mark opens another, so data after the last mark still
    // counts as a file.
    std::vector<std::string> files(1);
    walkImage(
        bytes, [&](size_t, std::string_view data) { files.back().append(data); },
        [&](size_t) { files.emplace_back(); });
    // Drops just the file opened by the last mark. A record "ab" and two marks leave "ab" and one
    // empty file; a blank image leaves no files at all.
    if (files.back().empty()) files.pop_back();
    return files;
}

std::vector<size_t> recordCounts(const std::string& image) {
    std::string bytes = readFile(image);
    // Counts by the same rule as tapeFiles: one file open from the start, and the last one dropped
    // if it has no records.
    std::vector<size_t> counts(1);
    walkImage(
        bytes, [&](size_t, std::string_view) { ++counts.back(); }, [&](size_t) { counts.push_back(0); });
    if (counts.back() == 0) counts.pop_back();
    return counts;
}

// Lays out what walkImage reads: "abc" becomes the length 3, the three bytes, a zero pad byte and
// the length 3 again, 12 bytes in all. A record must not be empty, as its two zero length words
// would read back as two marks.
void writeRecords(const std::string& image, const std::vector<std::vector<std::string>>& files, bool lastMarked) {
    std::string out;
    for (size_t f = 0; f < files.size(); ++f) {
        for (const std::string& record : files[f]) {
            putWord(out, static_cast<uint32_t>(record.size()));
            out += record;
            if (record.size() & 1) out += '\0';
            putWord(out, static_cast<uint32_t>(record.size()));
        }
        if (lastMarked || f + 1 < files.size()) putWord(out, 0);
    }
    writeFile(image, out);
    // A leftover state file beside the image must not outlive the old contents; there being none
    // is no error.
    unlink((image + ".state").c_str());
}

// With the default of 10240, a file of 25,000 bytes becomes records of 10240, 10240 and 4520. An
// empty file becomes a mark alone. recordSize must be above zero or the loop would not advance.
void writeImage(const std::string& image, const std::vector<std::string>& files, size_t recordSize) {
    std::vector<std::vector<std::string>> records;
    for (const std::string& file : files) {
        records.emplace_back();
        for (size_t at = 0; at < file.size(); at += recordSize) records.back().push_back(file.substr(at, recordSize));
    }
    writeRecords(image, records);
}

namespace {

std::string digest(const std::string& bytes) {
    // FNV-1a: enough to tell contents apart in a test.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The l calls look at a link itself, not at its target. If the names cannot be listed, or need
// more than 4096 bytes, the result is empty.
std::string xattrsOf(const std::string& path) {
    char names[4096];
    ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    std::vector<std::string> all;
    // The names lie end to end, each closed by a zero byte, so a step is the name's length plus
    // one.
    for (ssize_t at = 0; n > 0 && at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        ssize_t v = lgetxattr(path.c_str(), names + at, value, sizeof value);
        all.push_back(std::string(names + at) + "=" + std::string(value, v > 0 ? static_cast<size_t>(v) : 0));
    }
    std::sort(all.begin(), all.end());
    std::string text;
    for (const std::string& x : all) text += " " + x;
    return text;
}

// Goes depth first: a directory's line comes before those of its contents. The root itself gets no
// line, and links are not followed.
void describe(const std::string& root, const std::string& rel, bool withTimes, std::vector<std::string>& out,
              std::map<std::pair<dev_t, ino_t>, std::string>& inodes) {
    std::string path = rel.empty() ? root : root + "/" + rel;
    for (const std::string& name : namesIn(path)) {
        std::string childRel = rel.empty() ? name : rel + "/" + name;
        std::string child = root + "/" + childRel;
        struct stat st;
        if (lstat(child.c_str(), &st) != 0) continue;
        std::ostringstream line;
        // The mode is the whole octal st_mode with its type bits, so a plain 0644 file shows as
        // 100644.
        line << childRel << " mode=" << std::oct << st.st_mode << std::dec << " uid=" << st.st_uid;
        // Directories and links show no time; a directory's changes whenever an entry is made in
        // it.
        if (withTimes && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) line << " mtime=" << st.st_mtim.tv_sec;
        if (S_ISREG(st.st_mode)) {
            line << " size=" << st.st_size << " data=" << digest(readFile(child));
            if (st.st_nlink > 1) {
                // The first name met for an inode is remembered and later ones refer to it: with a
                // and b linked, b's line ends its file part in same-as=a. The device is in the key
                // because inode numbers repeat between file systems.
                auto [it, fresh] = inodes.emplace(std::make_pair(st.st_dev, st.st_ino), childRel);
                if (!fresh) line << " same-as=" << it->second;
            }
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(child.c_str(), target, sizeof target);
            // readlink writes no closing zero, so its result gives the length.
            line << " -> " << std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            line << " rdev=" << st.st_rdev;
        }
        line << xattrsOf(child);
        out.push_back(line.str());
        if (S_ISDIR(st.st_mode)) describe(root, childRel, withTimes, out, inodes);
    }
}

}  // namespace

std::string describeTree(const std::string& root, bool withTimes) {
    std::vector<std::string> out;
    std::map<std::pair<dev_t, ino_t>, std::string> inodes;
    describe(root, "", withTimes, out, inodes);
    std::string text;
    for (const std::string& line : out) text += line + "\n";
    return text;
}

void TarTest::SetUp() {
    // An array rather than a pointer, since mkdtemp writes the chosen name over the X's.
    char pattern[] = "/tmp/kovranex-tar-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    home = root + "/home";
    data = root + "/data";
    tape = root + "/tape.tap";
    makeDirs(home);
    makeDirs(data);
    writeFile(root + "/drives", "C: " + home + "\nD: " + data + "\n");
    writeFile(tape, "");  // a blank tape, loaded
}

void TarTest::TearDown() {
    // The immutable flag goes first, because rm cannot delete files that carry it. The semicolon
    // lets rm run even when chattr fails.
    std::string command = "chattr -R -i '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
    if (system(command.c_str()) != 0) {
    }
}

// No XDG_STATE_HOME: the drive state and the archive-bit record are kept
// under HOME, as for a user who sets none.  A UTF-8 locale, in which the
// peers read and write names of any language.
std::map<std::string, std::string> TarTest::env() const {
    return {{"HOME", home},
            {"TAPE", tape},
            {"KOVRANEX_DRIVES", root + "/drives"},
            {"XDG_DATA_HOME", root + "/xdg"},
            {"KOVRANEX_TAPE_WAIT_MS", "5000"},
            {"TZ", "UTC"},
            {"LC_ALL", "C.UTF-8"}};
}

Outcome TarTest::tar(const std::string& args, const std::string& cwd, const std::map<std::string, std::string>& more) {
    std::map<std::string, std::string> all = env();
    // Entries of more replace those of env() with the same name.
    for (const auto& [name, value] : more) all[name] = value;
    return runIn(cwd.empty() ? home : cwd, TAR_EXE, splitWords(args), all);
}

Outcome TarTest::tapeExe(const std::string& args) { return runIn(home, TAPE_EXE, splitWords(args), env()); }

// The arguments come as a list, so unlike those of tar() they may contain blanks.
Outcome TarTest::gnuTar(const std::vector<std::string>& args, const std::string& cwd) {
    return runIn(cwd, GNU_TAR, args, env());
}

Outcome TarTest::bsdtar(const std::vector<std::string>& args, const std::string& cwd) {
    return runIn(cwd, BSDTAR, args, env());
}

// The index counts from zero. One past the last tape file gives an empty archive file, not an
// error.
std::string TarTest::tapeFileAsArchive(size_t index, const std::string& name) {
    std::vector<std::string> files = tapeFiles(tape);
    std::string path = root + "/" + name;
    writeFile(path, index < files.size() ? files[index] : "");
    return path;
}

std::string directoryPlaces(const std::string& text) {
    std::string out;
    for (const std::string& line : lines(text)) {
        std::vector<std::string> words = splitWords(line);
        // file V F RECORDS LOCATOR KIND FIRST LENGTH WRITTEN LIST; member
        // V F RECORD OFFSET TYPE SIZE MTIME SHA256 "NAME"
        if (!words.empty() && words[0] == "file" && words.size() == 10) words.resize(8);
        if (!words.empty() && words[0] == "member" && words.size() > 9) {
            size_t quote = line.find('"');
            // Cuts out the word before the quoted name by position: member 1 2 3 0 f 5 0 ab12 "A
            // B" loses ab12, and the blanks inside the name stay as they were, which joining the
            // words again would not ensure.
            out += line.substr(0, line.rfind(' ', line.rfind(' ', quote - 1) - 1)) + line.substr(quote - 1) + "\n";
            continue;
        }
        for (size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
        out += "\n";
    }
    return out;
}

// A directory that cannot be opened looks like an empty one. Sorting matters because readdir
// promises no order, and the tree descriptions must be repeatable.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

Outcome TarTest::tarWhileGrowing(const std::string& args, const std::string& growing, size_t size) {
    writeFile(growing, std::string(size, 'g'));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            // Each pass opens, appends and closes, so the new bytes reach the file at once and not
            // when a buffer fills.
            std::ofstream(growing, std::ios::app) << "more\n";
            std::this_thread::yield();
        }
    });
    Outcome created = tar(args);
    done = true;
    // The thread uses this function's locals by reference and so must end before the return.
    writer.join();
    return created;
}

void writeVolumesTree(const std::string& dir) {
    makeDirs(dir);
    // The files come to 600,000 bytes, more than two of the 250,000-byte tapes of VolumesTest. The
    // number i shifts the pattern, so the files differ: the second byte is 16 in f0 and 17 in f1.
    for (int i = 0; i < 12; ++i) {
        std::string bytes(50000, '\0');
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<char>((k * 131 + static_cast<size_t>(i) * 7) >> 3);
        writeFile(dir + "/f" + std::to_string(i), bytes);
    }
}

}  // namespace tartest
