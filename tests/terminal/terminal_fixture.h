// What the terminal tests share: a temporary home with drives, the kit's
// two programs as small scripts, a stored configuration, and the checks of
// the terminal's modes.
#pragma once

#include <termios.h>

#include <map>
#include <string>

struct TempHome {
    TempHome();
    ~TempHome();
    std::string dir;     // the temporary directory itself
    std::string home;    // $HOME, drive C:
    std::string kit;     // drive K:, holding TAR.EXE and TAPE.EXE
    std::string config;  // a configuration file path (not yet written)
    std::map<std::string, std::string> environment() const;
    // Writes the 276-byte record with the kit on K:.
    void writeConfig() const;
    std::string read(const std::string& path) const;
};

// The differences between two sets of terminal modes, empty when equal.
std::string modeDifferences(const termios& want, const termios& have);
