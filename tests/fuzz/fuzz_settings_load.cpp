// Fuzz target: a configuration file of any bytes is loaded; afterwards every
// text ends inside its field, the procedure indexes its table, and the
// derived values fit their buffers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/drive_model.h"
#include "platform/test_backend.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string file = [] {
        char pattern[] = "/tmp/kovranex-fuzz-XXXXXX";
        int fd = mkstemp(pattern);
        close(fd);
        return std::string(pattern);
    }();
    FILE* out = fopen(file.c_str(), "wb");
    if (!out) return 0;
    fwrite(data, 1, size, out);
    fclose(out);

    platform::TestBackend term;
    platform::setBackend(&term);
    resetShellState();
    copyText(configFileName, sizeof configFileName, file.c_str());
    loadSettings();
    deriveProgramPaths();
    copyRunOptions();

    const char* base = reinterpret_cast<const char*>(&settings);
    static const struct {
        size_t offset, width;
    } texts[] = {{0, 3},   {3, 3},   {6, 3},   {9, 4},   {13, 3},  {16, 3},  {19, 31}, {50, 31},
                 {81, 5},  {86, 4},  {90, 3},  {93, 3},  {100, 3}, {103, 3}, {106, 3}, {109, 3},
                 {112, 31}, {143, 31}, {174, 3}, {177, 31}, {208, 3}, {211, 31}, {242, 31}};
    for (const auto& t : texts)
        if (!memchr(base + t.offset, '\0', t.width)) abort();
    if (settings.backupProcedure < 0 || settings.backupProcedure > 3) abort();
    if (strlen(tarProgram) >= sizeof tarProgram || strlen(runFileSpec) >= sizeof runFileSpec) abort();
    if (!term.keys.empty() || !term.starts.empty()) abort();
    platform::setBackend(nullptr);
    return 0;
}
