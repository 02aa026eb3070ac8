// Fuzz target: a configuration file of any bytes is loaded at start-up;
// afterwards every text ends inside its field and holds no control
// character, the procedure indexes its table, the tool path could have
// been typed, and the derived values fit their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/test_backend.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/text.h"
#include "tests/fuzz/scratch_file.h"

namespace {

void require(bool condition) {
    if (!condition) abort();
}

// Every question is answered with Enter: a pause goes on, and the tool
// path question gets the empty line (the root of the current drive).
struct Answering : platform::TestBackend {
    int reads = 0;
    platform::KeyEvent readKey() override {
        require(++reads < 100);  // a message for each text field at most, and the question
        if (keys.empty()) type("\r");
        return TestBackend::readKey();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ScratchFile file(data, size);
    Answering term;
    platform::setBackend(&term);
    resetShellState();
    copyText(configFileName, sizeof configFileName, file.path().c_str());
    require(loadSettings());
    deriveProgramPaths();
    copyRunOptions();

    for (const auto& field : textFields) {
        const char* text = reinterpret_cast<const char*>(&settings) + field.offset;
        const char* end = static_cast<const char*>(memchr(text, '\0', field.width));
        require(end != nullptr);
        for (const char* p = text; p < end; ++p) require(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F);
    }
    require(settings.backupProcedure >= 0 && settings.backupProcedure <= 3);
    require(toolPathUsable(settings.toolPath));
    require(tarProgram[0] != '\0' && strlen(tapeProgram) < sizeof tapeProgram);
    require(strlen(runFileSpec) < sizeof runFileSpec);
    require(term.starts.empty());
    platform::setBackend(nullptr);
    return 0;
}
