// A kill -9 loop over creates on a virtual tape: TAR.EXE -c with a tape
// directory (-D) and a backup procedure (the date generations with a dump
// file, or the archive bits), killed at a random moment or let run, over a
// tree changed between runs.  Every few runs, and at the end, each tape
// file is judged by GNU tar (complete, or cut) and the kit's reading of the
// tape checked against that: every complete tape file listed whole by
// TAR.EXE -t, no older copy of a file restored by -x -D (nor by -x) than
// the tape holds whole, and every archive bit that holds for a file as it
// is on a copy of it on the tape; after each run, that the archive bits or
// the dump file changed only when the run's archive is whole on the tape.
//
//   kill_loop_bench [RUNS [WORKDIR [SEED [EVERY]]]]
//       default 120 runs in /tmp/kovranex-kill-loop, seed 1, checked every 25
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "kit/tar/files/archive_bit_record.h"

namespace {

std::string work = "/tmp/kovranex-kill-loop";
std::string home, tape, dumpFile, bitsFile;
testsupport::Environment env;
std::vector<std::string> names;      // the files of the tree, below home
std::map<std::string, int> version;  // each one's version now

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The contents of version v of a file: its name and version on the first
// line, then bytes that follow from both, of a length that does too.
std::string contentOf(const std::string& name, int v) {
    uint64_t seed = 1469598103934665603ull;
    for (char c : name) seed = (seed ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    seed ^= static_cast<uint64_t>(v) * 0x9E3779B97F4A7C15ull;
    std::string text = name + " " + std::to_string(v) + "\n";
    const size_t size = 500 + seed % 400000;
    while (text.size() < size) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        text.push_back(static_cast<char>(seed));
    }
    return text;
}

// The version a file's contents are of; -1 when they are no whole version.
int versionIn(const std::string& name, const std::string& bytes) {
    if (bytes.compare(0, name.size() + 1, name + " ") != 0) return -1;
    int v = std::atoi(bytes.c_str() + name.size() + 1);
    return bytes == contentOf(name, v) ? v : -1;
}

// The tape files of the image, their records joined; a record the image
// ends in the middle of is none.
std::vector<std::string> tapeFilesOf(const std::string& image) {
    std::string bytes = readAll(image);
    std::vector<std::string> files(1);
    for (size_t at = 0; at + 4 <= bytes.size();) {
        uint32_t w = 0;
        std::memcpy(&w, bytes.data() + at, 4);
        at += 4;
        if (w == 0) {
            files.emplace_back();
            continue;
        }
        if (w >= 0xFF000000u) break;
        size_t n = w & 0xFFFFFF;
        if (at + n + (n & 1) + 4 > bytes.size()) break;
        files.back().append(bytes, at, n);
        at += n + (n & 1) + 4;
    }
    if (files.back().empty()) files.pop_back();
    return files;
}

testsupport::Finished runProgram(const std::vector<std::string>& args, const std::string& cwd) {
    testsupport::Command command;
    command.program = args.at(0);
    command.args.assign(args.begin() + 1, args.end());
    command.cwd = cwd;
    command.env = env;
    return testsupport::run(command);
}

// GNU tar's judgement of a tape file, and the whole copies it holds.
struct Judged {
    bool complete = false;
    int stamp = -1;                   // the run that wrote it, by its stamp file
    std::map<std::string, int> kept;  // name -> version of the members GNU tar extracts whole
    size_t members = 0;               // as GNU tar lists them
};

Judged judge(const std::string& bytes) {
    Judged j;
    const std::string file = work + "/judged.tar", into = work + "/judged";
    writeAll(file, bytes);
    bench::shell("rm -rf '" + into + "' && mkdir -p '" + into + "'");
    testsupport::Finished listed = runProgram({"tar", "-t", "-f", file}, work);
    j.complete = listed.started && listed.status() == 0;
    j.members = static_cast<size_t>(std::count(listed.out.begin(), listed.out.end(), '\n'));
    runProgram({"tar", "-x", "-f", file}, into);
    for (const std::string& name : names) {
        struct stat st;
        if (stat((into + "/" + name).c_str(), &st) != 0) continue;
        int v = versionIn(name, readAll(into + "/" + name));
        if (v >= 0) j.kept[name] = v;
    }
    if (j.kept.count("stamp.txt")) j.stamp = j.kept["stamp.txt"];
    return j;
}

// The tape files judged so far, by index and length: a tape file does
// not change once a run is over (the next create may give it its mark).
std::vector<std::pair<size_t, Judged>> judgedFiles;

std::vector<Judged> judgeTape(std::vector<std::string>& files) {
    files = tapeFilesOf(tape);
    std::vector<Judged> out;
    for (size_t t = 0; t < files.size(); ++t) {
        if (t >= judgedFiles.size()) judgedFiles.emplace_back(SIZE_MAX, Judged{});
        if (judgedFiles[t].first != files[t].size())
            judgedFiles[t] = {files[t].size(), files[t].empty() ? Judged{} : judge(files[t])};
        out.push_back(judgedFiles[t].second);
    }
    return out;
}

// The last tape file is the whole archive of run r.
bool lastIsWholeArchiveOf(int r) {
    std::vector<std::string> files;
    std::vector<Judged> judged = judgeTape(files);
    return !judged.empty() && judged.back().complete && judged.back().stamp == r;
}

struct Restore {
    int status = -1, latest = 0, older = 0, damaged = 0, missing = 0, newer = 0;
    int olderUnknown = 0, olderCut = 0;  // the newer copy in a tape file the directory does not know; in a cut one
};

struct Checked {
    size_t files = 0, known = 0, names = 0;
    int latestUnknown = 0;  // names whose latest whole copy lies only in tape files the directory does not know
    int complete = 0, cut = 0, empty = 0, readable = 0, cutNamed = 0, listingStatus = -1;
    Restore quick, sequential;
    int marks = 0, holding = 0, markedNotOnTape = 0, recordUnread = 0;
};

// TAR.EXE -x with words into a new directory: each name restored against
// its latest whole copy on the tape (in tape file latestIn).
Restore restoreAll(const std::string& dir, const std::string& words, const std::map<std::string, int>& latest,
                   const std::map<std::string, size_t>& latestIn, const std::vector<Judged>& judged,
                   const std::set<long>& known) {
    bench::shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    std::vector<std::string> args = {TAR_EXE, "-x"};
    std::istringstream in(words);
    for (std::string w; in >> w;) args.push_back(w);
    Restore out;
    out.status = runProgram(args, dir).status();
    for (const auto& [name, v] : latest) {
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) != 0) {
            ++out.missing;
            continue;
        }
        int got = versionIn(name, readAll(dir + "/" + name));
        if (got < 0) {
            ++out.damaged;
        } else if (got < v) {
            ++out.older;
            const size_t t = latestIn.at(name);
            if (!known.count(static_cast<long>(t))) ++out.olderUnknown;
            if (!judged[t].complete) ++out.olderCut;
        } else if (got > v) {
            ++out.newer;
        } else {
            ++out.latest;
        }
    }
    return out;
}

// Every archive bit that holds for a file as it is now: that version whole
// in a complete tape file.
void checkMarks(const std::vector<Judged>& judged, Checked& c) {
    kit::tar::ArchiveBits bits;
    std::string why;
    if (!kit::tar::loadBits(work + "/state", bits, why)) {
        std::printf("    the archive-bit record cannot be read: %s\n", why.c_str());
        c.recordUnread = 1;
        return;
    }
    for (size_t i = 0; i < bits.indexes(); ++i) {
        if (!bits.at(i).live) continue;
        const std::string path = bits.path(i);
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ++c.marks;
        if (!(kit::tar::bitKey(st) == bits.at(i).key) || !kit::tar::stillMarked(bits.at(i), st)) continue;
        ++c.holding;
        const std::string name = path.substr(home.size() + 1);
        bool onTape = false;
        for (const Judged& j : judged)
            onTape = onTape || (j.complete && j.kept.count(name) && j.kept.at(name) == version[name]);
        if (!onTape) ++c.markedNotOnTape;
    }
}

Checked checkTape() {
    Checked c;
    std::vector<std::string> files;
    std::vector<Judged> judged = judgeTape(files);
    c.files = files.size();
    std::set<long> known;
    std::istringstream directory(readAll(home + "/TAR_TAPE.DIR"));
    for (std::string line; std::getline(directory, line);)
        if (line.rfind("file 1 ", 0) == 0) known.insert(std::atol(line.c_str() + 7));
    c.known = known.size();
    // The latest whole copy of each name, in a tape file the directory
    // knows where one holds it (a create killed before it wrote the
    // directory leaves its files unmarked, for the next to take again).
    std::map<std::string, int> latest;
    std::map<std::string, size_t> latestIn;
    for (size_t t = 0; t < judged.size(); ++t) {
        if (files[t].empty()) {
            ++c.empty;
            continue;
        }
        (judged[t].complete ? c.complete : c.cut) += 1;
        for (const auto& [name, v] : judged[t].kept)
            if (!latest.count(name) || v > latest[name] || (v == latest[name] && known.count(static_cast<long>(t)))) {
                latest[name] = v;
                latestIn[name] = t;
            }
    }
    c.names = latest.size();
    for (const auto& [name, t] : latestIn) c.latestUnknown += known.count(static_cast<long>(t)) ? 0 : 1;

    // TAR.EXE's listing: each complete tape file whole, without a word.
    testsupport::Finished listing = runProgram({TAR_EXE, "-t"}, home);
    c.listingStatus = listing.status();
    std::map<long, size_t> listed;
    std::set<long> named;
    std::istringstream out(listing.out), err(listing.err);
    long file = -1;
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("Tape file ", 0) == 0)
            file = std::atol(line.c_str() + 10);
        else if (file >= 0)
            ++listed[file];
    }
    for (std::string line; std::getline(err, line);)
        if (line.rfind("TAR.EXE: tape file ", 0) == 0) named.insert(std::atol(line.c_str() + 19));
    for (size_t t = 0; t < judged.size(); ++t) {
        const long tf = static_cast<long>(t);
        if (files[t].empty()) continue;
        if (judged[t].complete && listed[tf] == judged[t].members && !named.count(tf)) ++c.readable;
        if (!judged[t].complete && named.count(tf)) ++c.cutNamed;
    }
    c.quick = restoreAll(work + "/restore-quick", "-D C:\\TAR_TAPE.DIR", latest, latestIn, judged, known);
    c.sequential = restoreAll(work + "/restore-all", "", latest, latestIn, judged, known);
    checkMarks(judged, c);
    return c;
}

void report(const char* what, const Restore& r, size_t names) {
    std::printf(
        "    %-6s exit %d: %d of %zu names as their latest whole copy; older copies %d (the newer in a tape file the "
        "directory does not know: %d, in a cut one: %d), damaged %d, missing %d, newer %d\n",
        what, r.status, r.latest, names, r.older, r.olderUnknown, r.olderCut, r.damaged, r.missing, r.newer);
}

void report(int run, const Checked& c) {
    std::printf(
        "after run %d: tape files %zu (complete %d, cut %d, empty %d; the directory knows %zu, and %d names have their "
        "latest whole copy only in ones it does not)\n",
        run, c.files, c.complete, c.cut, c.empty, c.known, c.latestUnknown);
    std::printf(
        "    -t     exit %d: complete tape files listed whole without a word %d of %d; cut ones named %d of %d\n",
        c.listingStatus, c.readable, c.complete, c.cutNamed, c.cut);
    report("-x -D", c.quick, c.names);
    report("-x", c.sequential, c.names);
    std::printf(
        "    archive bits: %d marks of files, %d holding for the file as it is, marked but not on the tape %d, "
        "record unreadable %d\n",
        c.marks, c.holding, c.markedNotOnTape, c.recordUnread);
    std::fflush(stdout);
}

}  // namespace

// Files beside the kit's own files that are no file of the kit: what a
// replace killed halfway leaves (a temporary named after the file); the
// archive bits' lock file is one of the kit's.
int straysBeside(const std::vector<std::string>& files) {
    int strays = 0;
    for (const std::string& file : files) {
        const std::string dir = file.substr(0, file.rfind('/'));
        const std::string base = file.substr(file.rfind('/') + 1) + ".";
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d))
            if (std::string name = e->d_name; name.rfind(base, 0) == 0 && name != base + "lock") ++strays;
        closedir(d);
    }
    return strays;
}

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 120;
    if (argc > 2) work = argv[2];
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
    const int every = argc > 4 ? std::atoi(argv[4]) : 25;
    bench::shell("rm -rf '" + work + "' && mkdir -p '" + work + "/home/data'");
    home = work + "/home";
    tape = work + "/tape.tap";
    dumpFile = home + "/TAR_TAPE.DMP";
    bitsFile = work + "/state/kovranex/archive-bits";
    writeAll(work + "/drives", "C: " + home + "\n");
    env = {{"TAPE", tape},
           {"HOME", home},
           {"XDG_STATE_HOME", work + "/state"},
           {"XDG_DATA_HOME", work + "/data"},
           {"KOVRANEX_DRIVES", work + "/drives"},
           {"PATH", "/usr/bin:/bin"},
           {"LC_ALL", "C.UTF-8"},
           {"TZ", "UTC"}};
    writeAll(tape, "");

    // 48 files in 4 directories, and the stamp that names the run.
    names = {"stamp.txt"};
    for (int d = 0; d < 4; ++d) {
        bench::shell("mkdir -p '" + home + "/data/d" + std::to_string(d) + "'");
        for (int f = 0; f < 12; ++f) names.push_back("data/d" + std::to_string(d) + "/f" + std::to_string(f));
    }
    for (const std::string& name : names) writeAll(home + "/" + name, contentOf(name, version[name] = 0));

    const struct {
        const char* words;
        int weight;
    } procedures[] = {{"-G f -g C:\\TAR_TAPE.DMP", 1},
                      {"-G i -g C:\\TAR_TAPE.DMP", 3},
                      {"--reset-archive", 1},
                      {"--archive", 4},
                      {"--archive-only", 1}};
    std::mt19937 random(seed);
    std::vector<int> weights;
    for (const auto& p : procedures) weights.push_back(p.weight);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    // Seconds a run of each procedure that ends takes, on average.
    std::map<const char*, std::pair<double, int>> typical;
    int killed = 0, ended = 0, endedWith[3] = {0, 0, 0}, otherEnds = 0;
    int dumpChanged = 0, dumpWithout = 0, bitsChanged = 0, bitsWithout = 0;
    Checked worst;  // the sums over the checks
    int checks = 0;

    for (int r = 1; r <= runs; ++r) {
        // Between runs some files change; the stamp always does.
        writeAll(home + "/stamp.txt", contentOf("stamp.txt", version["stamp.txt"] = r));
        for (int k = std::uniform_int_distribution<int>(0, 6)(random); k > 0; --k) {
            const std::string& name = names[1 + random() % (names.size() - 1)];
            writeAll(home + "/" + name, contentOf(name, ++version[name]));
        }
        const auto& procedure = procedures[r == 1 ? 0 : pick(random)];
        testsupport::Command command;
        command.program = TAR_EXE;
        command.args = {"-c", "-D", "C:\\TAR_TAPE.DIR"};
        std::istringstream words(procedure.words);
        for (std::string w; words >> w;) command.args.push_back(w);
        command.args.push_back("C:\\stamp.txt");
        command.args.push_back("C:\\data");
        command.cwd = home;
        command.env = env;
        command.out = testsupport::Stream::null();
        command.err = testsupport::Stream::appendTo(work + "/stderr.log");
        const std::string dumpBefore = readAll(dumpFile), bitsBefore = readAll(bitsFile);

        // The first run of each procedure is let end, to learn how long such
        // a run takes, and a third of the others; the rest are killed at a
        // moment up to a third longer than that.
        auto& [mean, seen] = typical[procedure.words];
        const bool lets = seen == 0 || random() % 3 == 0;
        const double delay = lets ? 1e9 : std::uniform_real_distribution<double>(0, 1.3 * mean)(random);
        const double start = bench::now();
        testsupport::Process tar(command);
        bool sent = false;
        while (!tar.ended()) {
            if (bench::now() - start >= delay) {
                kill(tar.pid(), SIGKILL);
                sent = true;
                break;
            }
            timespec pause{0, 100000};
            nanosleep(&pause, nullptr);
        }
        testsupport::Finished done = tar.wait();
        const double took = bench::now() - start;
        if (sent && WIFSIGNALED(done.waitStatus)) {
            ++killed;
        } else {
            ++ended;
            const int status = done.status();
            if (status >= 0 && status <= 2)
                ++endedWith[status];
            else
                ++otherEnds;
            mean = (mean * seen + took) / (seen + 1);
            ++seen;
        }
        // A record changed only for an archive whole on the tape.
        if (readAll(dumpFile) != dumpBefore) {
            ++dumpChanged;
            if (!lastIsWholeArchiveOf(r)) ++dumpWithout;
        }
        if (readAll(bitsFile) != bitsBefore) {
            ++bitsChanged;
            if (!lastIsWholeArchiveOf(r)) ++bitsWithout;
        }

        if (r % every == 0 || r == runs) {
            Checked c = checkTape();
            report(r, c);
            ++checks;
            worst.readable += c.complete - c.readable;
            worst.quick.older += c.quick.older;
            worst.quick.olderUnknown += c.quick.olderUnknown;
            worst.sequential.older += c.sequential.older;
            worst.quick.damaged += c.quick.damaged + c.quick.missing;
            worst.sequential.damaged += c.sequential.damaged + c.sequential.missing;
            worst.markedNotOnTape += c.markedNotOnTape;
            worst.recordUnread += c.recordUnread;
            worst.latestUnknown += c.latestUnknown;
            if (r == runs) {
                std::printf("\nruns %d: killed %d, ended %d (exit 0: %d, 1: %d, 2: %d, other: %d)\n", runs, killed,
                            ended, endedWith[0], endedWith[1], endedWith[2], otherEnds);
                for (const auto& p : procedures)
                    std::printf("    %-26s a run that ends takes %.3f s (%d ended)\n", p.words, typical[p.words].first,
                                typical[p.words].second);
                std::printf(
                    "tape files at the end %zu: complete %d, cut %d, empty %d; readable (complete, listed "
                    "whole by -t) %d\n",
                    c.files, c.complete, c.cut, c.empty, c.readable);
                std::printf(
                    "over %d checks: complete tape files not read whole %d; latest copies only in tape "
                    "files the directory does not know %d; older copies restored by -x -D %d (newer copy in a tape "
                    "file the directory does not know: %d), by -x %d; damaged or missing -x -D %d, -x %d; "
                    "files marked but not on the tape %d; archive-bit record unreadable %d\n",
                    checks, worst.readable, worst.latestUnknown, worst.quick.older, worst.quick.olderUnknown,
                    worst.sequential.older, worst.quick.damaged, worst.sequential.damaged, worst.markedNotOnTape,
                    worst.recordUnread);
                std::printf(
                    "dump file changed %d times, without its run's archive whole on the tape %d; archive bits "
                    "changed %d times, without it %d\n",
                    dumpChanged, dumpWithout, bitsChanged, bitsWithout);
                std::printf("temporaries left beside the tape directory, the dump file and the archive bits %d\n",
                            straysBeside({home + "/TAR_TAPE.DIR", dumpFile, bitsFile}));
            }
        }
    }
    return 0;
}
