// Drive letters over the host file system: the drive map, the default drive,
// a current directory per drive, and the translation of names to host paths.
// Shared by the shell, the kit programs and the script runner.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform.h"

namespace platform {

class DriveModel {
public:
    // Drives C: (the home directory), K: (kitDir) and Z: (/), then the
    // entries of the map file, each replacing the drive of its letter.  The
    // map file is $KOVRANEX_DRIVES, else $XDG_CONFIG_HOME/kovranex/drives,
    // else ~/.config/kovranex/drives; a missing file is no error.  What
    // was wrong with the file is kept in mapErrors().
    static DriveModel fromEnvironment(const std::string& kitDir);

    // Reads lines such as "D: /mnt/backup"; blank lines and lines starting
    // with '#' are skipped.  A bad line is left out and named in errors
    // ("FILE:LINE: ..."), and the lines after it still count; false when
    // there was one.
    bool loadMap(const std::string& file, std::vector<std::string>& errors);
    // The bad lines of the map file read by fromEnvironment.
    const std::vector<std::string>& mapErrors() const { return mapErrors_; }
    void mapDrive(char letter, const std::string& hostDir);
    bool hasDrive(int drive) const;
    std::string root(int drive) const;

    // Makes the drive whose root is the longest prefix of hostDir the default
    // drive, with the rest as its current directory.  False when no drive
    // holds hostDir; the first mapped drive is then the default.
    bool adoptWorkingDirectory(const std::string& hostDir);

    int defaultDrive() const { return defaultDrive_; }
    APIRET setDefaultDrive(int drive);
    // The drive's current directory from its root, '\' separated, no drive
    // letter and no leading separator; empty at the root.
    std::string currentDir(int drive) const;
    APIRET setCurrentDir(const std::string& path);
    APIRET createDir(const std::string& path) const;

    // The host path of a name.  "X:\a" starts at drive X's root, "X:a" at its
    // current directory, "\a" at the default drive's root, "/a" is a host
    // path, anything else is relative to the default drive's current
    // directory.  Both '\' and '/' separate.
    APIRET translate(const std::string& name, std::string& host) const;
    // The host directory of the default drive's current directory.
    std::string hostCurrentDir() const;
    // Moves the process's working directory to hostCurrentDir().
    void syncWorkingDirectory() const;

private:
    struct Place {
        int drive = 0;  // 0: a host path outside the drive model
        std::vector<std::string> parts;
    };
    APIRET resolve(const std::string& name, Place& place, std::string& host) const;
    std::string hostOf(int drive, const std::vector<std::string>& parts) const;

    std::array<std::string, 27> roots_;  // index 1 = A:
    std::array<std::vector<std::string>, 27> current_;
    int defaultDrive_ = 3;
    std::vector<std::string> mapErrors_;
};

// The drive model of this process, made from the environment on first use
// with K: at defaultKitDirectory(); a program may assign another.
DriveModel& drives();

// kit/ beside the running program, else its installed place.
std::string defaultKitDirectory();

// The directory of the running program (from /proc/self/exe).
std::string programDirectory();

}  // namespace platform
