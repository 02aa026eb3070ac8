// Formatting, parsing, checking and atomically saving the drive state file.
#include "tape_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace kit {

namespace {

constexpr const char* kHeader = "kovranex-tape-state 1";

bool toNumber(const std::string& text, long long& value) {
    if (text.empty()) return false;
    size_t used = 0;
    try {
        value = std::stoll(text, &used, 10);
    } catch (...) {
        return false;
    }
    return used == text.size();
}

}  // namespace

ImageIdentity identityOf(const struct stat& st) {
    ImageIdentity id;
    id.size = static_cast<uint64_t>(st.st_size);
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.mtimeSeconds = st.st_mtim.tv_sec;
    id.mtimeNanoseconds = st.st_mtim.tv_nsec;
    return id;
}

std::string formatState(const DriveState& s, const ImageIdentity& id) {
    std::ostringstream out;
    out << kHeader << "\n"
        << "loaded " << (s.loaded ? 1 : 0) << "\n"
        << "offset " << s.offset << "\n"
        << "file " << s.position.file << "\n"
        << "block " << s.position.block << "\n"
        << "blocksize " << s.blockSize << "\n"
        << "image-size " << id.size << "\n"
        << "image-device " << id.device << "\n"
        << "image-inode " << id.inode << "\n"
        << "image-mtime " << id.mtimeSeconds << " " << id.mtimeNanoseconds << "\n";
    return out.str();
}

bool parseState(const std::string& text, DriveState& s, ImageIdentity& id, std::string& why) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        why = "not a drive state file";
        return false;
    }
    std::map<std::string, std::string> fields;
    while (std::getline(in, line)) {
        size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            why = "a line without a value";
            return false;
        }
        fields[line.substr(0, blank)] = line.substr(blank + 1);
    }
    auto number = [&](const char* key, long long low, long long& value) {
        auto it = fields.find(key);
        if (it == fields.end() || !toNumber(it->second, value) || value < low) {
            why = std::string("bad field \"") + key + "\"";
            return false;
        }
        return true;
    };
    long long loaded, offset, file, block, blockSize, size, device, inode, sec, nsec;
    if (!number("loaded", 0, loaded) || !number("offset", 0, offset) || !number("file", 0, file) ||
        !number("block", 0, block) || !number("blocksize", 0, blockSize) ||
        !number("image-size", 0, size) || !number("image-device", 0, device) || !number("image-inode", 0, inode))
        return false;
    std::istringstream mtime(fields["image-mtime"]);
    std::string secText, nsecText, rest;
    mtime >> secText >> nsecText >> rest;
    if (!toNumber(secText, sec) || !toNumber(nsecText, nsec) || !rest.empty()) {
        why = "bad field \"image-mtime\"";
        return false;
    }
    if (loaded > 1 || blockSize > static_cast<long long>(kMaxRecord) || block > offset || file > offset) {
        why = "its values contradict";
        return false;
    }
    s.loaded = loaded == 1;
    s.offset = static_cast<uint64_t>(offset);
    s.position = {static_cast<long>(file), static_cast<long>(block), offset};
    s.blockSize = static_cast<uint32_t>(blockSize);
    id = {static_cast<uint64_t>(size), static_cast<uint64_t>(device), static_cast<uint64_t>(inode), sec, nsec};
    return true;
}

LoadedState loadState(const std::string& statePath, const ImageIdentity& current) {
    LoadedState result;
    std::ifstream in(statePath, std::ios::binary);
    if (!in) return result;
    std::stringstream text;
    text << in.rdbuf();
    DriveState saved;
    ImageIdentity savedFor;
    std::string why;
    if (!parseState(text.str(), saved, savedFor, why)) {
        result.notice = "the saved drive state is unreadable: " + why;
    } else if (!(savedFor == current)) {
        result.notice = "the tape image changed since the drive state was saved";
    } else if (saved.offset > current.size) {
        result.notice = "the saved position lies beyond the end of the tape image";
    } else {
        result.state = saved;
        result.trusted = true;
        return result;
    }
    return result;
}

int saveState(const std::string& statePath, const DriveState& state, const ImageIdentity& image) {
    std::string temp = statePath + ".tmp" + std::to_string(getpid());
    std::string text = formatState(state, image);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    ssize_t put = ::write(fd, text.data(), text.size());
    int e = put == static_cast<ssize_t>(text.size()) ? 0 : (put < 0 ? errno : EIO);
    if (e == 0 && fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && std::rename(temp.c_str(), statePath.c_str()) != 0) e = errno;
    if (e != 0) ::unlink(temp.c_str());
    return e;
}

}  // namespace kit
