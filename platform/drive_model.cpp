// The drive model: map file, per-drive current directories, name translation.
#include "drive_model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "return_codes.h"

namespace platform {

namespace {

// Maps drive-letter names onto host paths and keeps a default drive plus a current directory for
// each drive. Names go through resolve, which picks the starting components, lets walk apply the
// rest and has hostOf join the result to the drive's root. fromEnvironment maps the drives first
// and places the process's directory on one afterwards, since mapDrive clears the current
// directory of the letter it sets. Current directories are component lists without a root, so one
// list serves both currentDir and hostOf.
bool isSeparator(char c) { return c == '\\' || c == '/'; }

int driveOfLetter(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    return 0;
}

// realpath resolves symbolic links but needs the directory to exist. When it fails, the text is
// kept without its trailing slashes, so /mnt/x/ becomes /mnt/x, while a lone / stays.
std::string canonical(const std::string& dir) {
    char buffer[PATH_MAX];
    if (realpath(dir.c_str(), buffer)) return buffer;
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

// Applies the components of text to parts: "." stays, ".." climbs but never
// above the root.
void walk(std::vector<std::string>& parts, const std::string& text) {
    std::string piece;
    auto take = [&] {
        if (piece.empty() || piece == ".") {
        } else if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(piece);
        }
        piece.clear();
    };
    for (char c : text) {
        if (isSeparator(c))
            take();
        else
            piece += c;
    }
    // The last component has no separator after it, so it is taken here; after a trailing
    // separator piece is empty and nothing is added.
    take();
}

bool isDirectory(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

DriveModel DriveModel::fromEnvironment(const std::string& kitDir) {
    DriveModel model;
    const char* home = getenv("HOME");
    model.mapDrive('C', home && *home ? home : "/");
    if (!kitDir.empty()) model.mapDrive('K', kitDir);
    model.mapDrive('Z', "/");
    std::string file;
    if (const char* named = getenv("KOVRANEX_DRIVES"); named && *named) {
        file = named;
    } else if (const char* config = getenv("XDG_CONFIG_HOME"); config && *config) {
        file = std::string(config) + "/kovranex/drives";
    } else if (home && *home) {
        file = std::string(home) + "/.config/kovranex/drives";
    }
    // Read after the built-in drives so that its entries win, and before the working directory is
    // adopted, which needs the final roots.
    if (!file.empty()) model.loadMap(file, model.mapErrors_);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) model.adoptWorkingDirectory(cwd);
    return model;
}

bool DriveModel::loadMap(const std::string& file, std::vector<std::string>& errors) {
    std::ifstream in(file);
    if (!in) return true;
    std::string line;
    int number = 0;
    bool good = true;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        int drive = driveOfLetter(line[start]);
        size_t dir = start + 2 < line.size() ? line.find_first_not_of(" \t", start + 2) : std::string::npos;
        // In "D: /mnt/backup" the letter is at 0, the colon at 1 and dir is 3. A line holding only
        // "D:" leaves dir at npos, which must be tested before line[dir] is read.
        if (!drive || start + 1 >= line.size() || line[start + 1] != ':' || dir == std::string::npos ||
            line[dir] != '/') {
            errors.push_back(file + ":" + std::to_string(number) +
                             ": not a drive line such as \"D: /mnt/backup\"; the line is left out");
            good = false;
            continue;
        }
        std::string host = line.substr(dir);
        while (host.size() > 1 && (host.back() == ' ' || host.back() == '\t')) host.pop_back();
        mapDrive(line[start], host);
    }
    return good;
}

void DriveModel::mapDrive(char letter, const std::string& hostDir) {
    int drive = driveOfLetter(letter);
    if (!drive) return;
    roots_[drive] = canonical(hostDir);
    current_[drive].clear();
}

// The range test comes first because it guards the index into roots_; an empty root marks an
// unmapped letter.
bool DriveModel::hasDrive(int drive) const { return drive >= 1 && drive <= 26 && !roots_[drive].empty(); }

std::string DriveModel::root(int drive) const { return hasDrive(drive) ? roots_[drive] : ""; }

bool DriveModel::adoptWorkingDirectory(const std::string& hostDir) {
    std::string dir = canonical(hostDir);
    int best = 0;
    size_t bestLength = 0;
    for (int d = 1; d <= 26; ++d) {
        const std::string& r = roots_[d];
        if (r.empty()) continue;
        // A bare prefix is not enough: with root /home/u, the path /home/u2 has a 2 where the
        // slash must be and is not under it. The root / ends in its own slash and so needs a
        // separate case.
        bool under = r == "/" || dir == r || (dir.compare(0, r.size(), r) == 0 && dir[r.size()] == '/');
        // With C: at /home/u and Z: at /, the path /home/u/src goes to C:, whose root is longer,
        // with src as its directory. On equal roots the lower letter stays.
        if (under && (best == 0 || r.size() > bestLength)) {
            best = d;
            bestLength = r.size();
        }
    }
    if (!best) {
        for (int d = 1; d <= 26 && !best; ++d)
            if (hasDrive(d)) best = d;
        if (best) defaultDrive_ = best;
        return false;
    }
    defaultDrive_ = best;
    current_[best].clear();
    walk(current_[best], roots_[best] == "/" ? dir : dir.substr(bestLength));
    return true;
}

APIRET DriveModel::setDefaultDrive(int drive) {
    if (!hasDrive(drive)) return ERROR_INVALID_DRIVE;
    defaultDrive_ = drive;
    syncWorkingDirectory();
    return NO_ERROR;
}

std::string DriveModel::currentDir(int drive) const {
    if (!hasDrive(drive)) return {};
    std::string text;
    for (const auto& p : current_[drive]) {
        if (!text.empty()) text += '\\';
        text += p;
    }
    return text;
}

// Joins without doubling a slash: root / with a and b gives /a/b, and /mnt with them gives
// /mnt/a/b. Drive 0 starts from no root, so an empty list gives /.
std::string DriveModel::hostOf(int drive, const std::vector<std::string>& parts) const {
    std::string host = drive ? roots_[drive] : "";
    for (const auto& p : parts) {
        if (host.empty() || host.back() != '/') host += '/';
        host += p;
    }
    return host.empty() ? "/" : host;
}

// ".." is applied to the text, before the host sees the path. With D: at /mnt/backup and its
// current directory a\b, the name D:..\x starts from a and b, drops b and adds x, giving
// /mnt/backup/a/x.
APIRET DriveModel::resolve(const std::string& name, Place& place, std::string& host) const {
    place = Place{};
    std::string rest = name;
    if (!rest.empty() && rest[0] == '/') {
        walk(place.parts, rest);
        host = hostOf(0, place.parts);
        return NO_ERROR;
    }
    int drive = defaultDrive_;
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = driveOfLetter(rest[0]);
        if (!hasDrive(drive)) return ERROR_INVALID_DRIVE;
        rest = rest.substr(2);
    }
    if (!hasDrive(drive)) return ERROR_INVALID_DRIVE;
    place.drive = drive;
    if (rest.empty() || !isSeparator(rest[0])) place.parts = current_[drive];
    walk(place.parts, rest);
    host = hostOf(drive, place.parts);
    return NO_ERROR;
}

APIRET DriveModel::translate(const std::string& name, std::string& host) const {
    if (name.empty()) return ERROR_FILE_NOT_FOUND;
    Place place;
    return resolve(name, place, host);
}

APIRET DriveModel::setCurrentDir(const std::string& path) {
    Place place;
    std::string host;
    if (APIRET rc = resolve(path, place, host)) return rc;
    // Checked before anything is stored, so a failed change leaves the model as it was.
    if (!isDirectory(host)) return ERROR_PATH_NOT_FOUND;
    if (place.drive == 0) {
        // A host path: the drive that holds it takes it as its directory.
        DriveModel probe = *this;
        // The search runs on a copy because adoptWorkingDirectory also changes the default drive,
        // which must stay as it is here. Only the directory of the drive found is copied back.
        if (!probe.adoptWorkingDirectory(host)) return ERROR_PATH_NOT_FOUND;
        int d = probe.defaultDrive_;
        current_[d] = probe.current_[d];
        if (d == defaultDrive_) syncWorkingDirectory();
        return NO_ERROR;
    }
    current_[place.drive] = place.parts;
    if (place.drive == defaultDrive_) syncWorkingDirectory();
    return NO_ERROR;
}

APIRET DriveModel::createDir(const std::string& path) const {
    Place place;
    std::string host;
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    if (APIRET rc = resolve(path, place, host)) return rc;
    if (mkdir(host.c_str(), 0777) == 0) return NO_ERROR;
    // As the original service: a directory on the way missing is "path
    // not found", one that is there already "access denied".
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    if (errno == EEXIST) return ERROR_ACCESS_DENIED;
    return rcOfErrno(errno, ERROR_ACCESS_DENIED);
}

std::string DriveModel::hostCurrentDir() const {
    if (!hasDrive(defaultDrive_)) return "/";
    return hostOf(defaultDrive_, current_[defaultDrive_]);
}

void DriveModel::syncWorkingDirectory() const {
    std::string host = hostCurrentDir();
    if (chdir(host.c_str()) != 0) {
        // The directory went away under us; stay where the process is.
    }
}

std::string defaultKitDirectory() {
    std::string here = programDirectory();
    if (isDirectory(here + "/kit")) return here + "/kit";
    if (isDirectory(here + "/../lib/kovranex/kit")) return canonical(here + "/../lib/kovranex/kit");
    return here + "/kit";
}

DriveModel& drives() {
    static DriveModel model = DriveModel::fromEnvironment(defaultKitDirectory());
    return model;
}

std::string programDirectory() {
    char buffer[PATH_MAX];
    // readlink does not terminate its result, so one byte is held back for the zero written below.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    buffer[n] = '\0';
    std::string path(buffer);
    size_t slash = path.rfind('/');
    // A program directly in / has its only slash at 0, where substr would give an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
