// The tape directory file read and saved within the program: the file the
// creates of quick_restore_bench wrote (3.1 MB, 20,000 member lines with
// digests) read whole, read keeping one name (as the quick restore of one
// file keeps what its selection may take), and saved over itself after a
// read, both as a list finds it up to date (synced, nothing made) and with
// the text made again and compared with the file.  The medians of many
// runs, the file warm in the page cache; run quick_restore_bench first.
//
//   directory_read_bench [WORKDIR] [RUNS]     default /tmp/kovranex-bench, 100 runs
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/tar/files/tape_directory.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string work = argc > 1 ? argv[1] : "/tmp/kovranex-bench";
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const std::string file = work + "/qfa.dir";
    const std::string copy = work + "/qfa-read-bench.dir";
    struct stat st;
    if (stat(file.c_str(), &st) != 0) fail(file + " is missing: run quick_restore_bench first");
    std::printf("%s, %.2f MB, median of %d runs\n", file.c_str(), static_cast<double>(st.st_size) / 1e6, runs);

    auto load = [](const std::string& path, kit::tar::TapeDirectory& d, const kit::tar::MemberFilter& keep) {
        bool exists = false;
        std::string why;
        if (!kit::tar::loadDirectory(path, d, exists, why, keep)) fail(path + ": " + why);
    };
    const kit::tar::MemberFilter one = [](std::string_view name) { return name.ends_with("/f2001.dat"); };
    std::vector<double> whole, filtered, synced, compared;
    for (int i = 0; i < runs; ++i) {
        kit::tar::TapeDirectory d;
        double t0 = now();
        load(file, d, {});
        whole.push_back(now() - t0);
        kit::tar::TapeDirectory few;
        t0 = now();
        load(file, few, one);
        filtered.push_back(now() - t0);
    }
    kit::tar::TapeDirectory d;
    load(file, d, {});
    std::string why;
    if (!kit::tar::saveDirectory(copy, d, why)) fail(copy + ": " + why);
    for (int i = 0; i < runs; ++i) {
        kit::tar::TapeDirectory read;
        load(copy, read, {});
        double t0 = now();
        if (!kit::tar::saveDirectory(copy, read, why)) fail(copy + ": " + why);
        compared.push_back(now() - t0);
        read.readFrom = kit::tar::FileSeen{};
        load(copy, read, {});
        t0 = now();
        if (!kit::tar::saveDirectory(copy, read, why, true)) fail(copy + ": " + why);
        synced.push_back(now() - t0);
    }
    std::remove(copy.c_str());
    std::printf("read whole          %7.2f ms\n", median(whole) * 1e3);
    std::printf("read for one name   %7.2f ms\n", median(filtered) * 1e3);
    std::printf("save as read        %7.2f ms   (the file synced)\n", median(synced) * 1e3);
    std::printf("save, text compared %7.2f ms   (the text made again, compared with the file, synced)\n",
                median(compared) * 1e3);
    return 0;
}
