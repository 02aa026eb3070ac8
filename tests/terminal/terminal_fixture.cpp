// The temporary home of the terminal tests and the mode comparison.
#include "tests/terminal/terminal_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The stream is a temporary destroyed at the end of its statement, so the bytes are flushed and
// the file closed before chmod runs.
void writeFile(const std::string& path, const std::string& bytes, bool executable = false) {
    std::ofstream(path, std::ios::binary) << bytes;
    if (executable) chmod(path.c_str(), 0755);
}

// Copies the text without its terminator; the zero-filled record supplies it. The caller must keep
// at plus the text length within the record, since nothing here grows it.
void field(std::string& record, size_t at, const char* text) { memcpy(&record[at], text, strlen(text)); }

}  // namespace

TempHome::TempHome() {
    char pattern[] = "/tmp/kvx-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern must be a writable array, and dir is taken
    // from it only afterwards.
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    home = dir + "/home";
    kit = dir + "/kit";
    config = dir + "/KOVRANEX.CFG";
    for (const auto& d : {home, kit, dir + "/config", dir + "/data"}) mkdir(d.c_str(), 0755);
    writeFile(dir + "/drives", "K: " + kit + "\n");
    writeFile(kit + "/TAR.EXE", "#!/bin/sh\necho \"TAR.EXE $*\"\n", true);
    // BLOCKSIZE waits for a line, so a test can act while a child runs.
    writeFile(kit + "/TAPE.EXE",
              "#!/bin/sh\nif [ \"$1\" = BLOCKSIZE ]; then echo CHILD WAITING; read answer; fi\necho \"TAPE $1 ok\"\n",
              true);
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempHome::~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::map<std::string, std::string> TempHome::environment() const {
    return {{"TERM", "xterm-256color"},
            {"HOME", home},
            {"XDG_CONFIG_HOME", dir + "/config"},
            {"XDG_DATA_HOME", dir + "/data"},
            {"KOVRANEX_DRIVES", dir + "/drives"}};
}

// Fields sit at fixed offsets and unused bytes stay zero. For example, the 15 characters written
// at 19 end at 33, leaving 34 to 49 zero before the next field at 50.
void TempHome::writeConfig() const {
    std::string record(276, '\0');
    field(record, 0, "-E");
    field(record, 6, "-p");
    field(record, 9, "-pp");
    field(record, 13, "-M");
    field(record, 16, "-D");
    field(record, 19, "C:\\TAR_TAPE.DIR");
    field(record, 50, "C:\\TAR_TAPE.DMP");
    field(record, 81, "512");
    record[96] = 2;  // backupProcedure, little-endian 32 bits
    field(record, 100, "-W");
    field(record, 103, "-P");
    field(record, 106, "-G");
    field(record, 109, "i");
    field(record, 112, "C:/");
    field(record, 143, "K:\\");
    field(record, 177, "C:\\FILELIST.INC");
    field(record, 211, "C:\\FILELIST.EXC");
    writeFile(config, record);
}

// A file that cannot be opened yields an empty string, just as an empty file does.
std::string TempHome::read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string modeDifferences(const termios& want, const termios& have) {
    std::ostringstream out;
    auto flags = [&](const char* name, tcflag_t a, tcflag_t b) {
        // Flags print in hex without a prefix, so 8 against 0 in lflag gives "lflag 8 != 0; ".
        // Returning to decimal keeps the c_cc indexes below readable.
        if (a != b) out << name << " " << std::hex << a << " != " << b << std::dec << "; ";
    };
    flags("iflag", want.c_iflag, have.c_iflag);
    flags("oflag", want.c_oflag, have.c_oflag);
    flags("cflag", want.c_cflag, have.c_cflag);
    flags("lflag", want.c_lflag, have.c_lflag);
    // Other control characters and the line speeds are not compared.
    for (int i : {VMIN, VTIME, VINTR, VSUSP, VERASE})
        if (want.c_cc[i] != have.c_cc[i]) out << "c_cc[" << i << "] differs; ";
    return out.str();
}
