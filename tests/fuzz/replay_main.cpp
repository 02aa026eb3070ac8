// Runs a fuzz target over every file of its corpus directory (and over a
// few made-up inputs), so the target is exercised without a fuzzer: with a
// private home, and with a temporary directory of its own that the target
// must leave as empty as it found it.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/private_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replay(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        DIR* dir = opendir(argv[i]);
        if (!dir) continue;
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream in(std::string(argv[i]) + "/" + entry->d_name, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++files;
        }
        closedir(dir);
    }
    // Prefixes of a byte ramp: short, odd and long inputs.
    std::vector<uint8_t> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t n : {0, 1, 2, 3, 7, 100, 275, 276, 277, 1000, 4096}) LLVMFuzzerTestOneInput(ramp.data(), n);
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string tmp = (fs::temp_directory_path() / "kovranex-replay-XXXXXX").string();
    if (!mkdtemp(tmp.data())) {
        std::perror(tmp.c_str());
        return 2;
    }
    setenv("TMPDIR", tmp.c_str(), 1);
    int files = 0;
    {
        testsupport::PrivateHome home;
        files = replay(argc, argv);
    }
    std::printf("replayed %d corpus files\n", files);
    int left = 0;
    for (const auto& entry : fs::directory_iterator(tmp)) {
        std::fprintf(stderr, "left in the temporary directory: %s\n", entry.path().filename().c_str());
        ++left;
    }
    std::error_code ignored;
    fs::remove_all(tmp, ignored);
    return left == 0 ? 0 : 1;
}
