// Runs a fuzz target over every file of its corpus directory (and over a
// few made-up inputs), so the target is exercised without a fuzzer.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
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
    std::printf("replayed %d corpus files\n", files);
    return 0;
}
