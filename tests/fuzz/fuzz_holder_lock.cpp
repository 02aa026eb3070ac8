// Fuzz target for the holder lock's outside bytes: the lock file anyone
// who can write it may fill, and the /proc texts a remote host's server
// answers with.  The input is four texts split at "\0\0": the lock file,
// a process's stat, its fdinfo and its mountinfo.  Whatever they hold, a
// taking ends at once (no wait), a lock file that is no list of holders
// is never written to, and one taken is released empty.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kit/media/holder_lock.h"
#include "kit/media/open_file_id.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// A host whose files are the texts given, by the kind of path.
class TextFiles : public kit::media::HostFiles {
public:
    std::string lock;
    bool hasLock = false;
    std::map<std::string, std::string> proc;  // "stat", "fdinfo", "mountinfo"
    int writes = 0;

    int read(const std::string& path, std::string& text, size_t limit) override {
        if (path == "/h/image.lock") {
            if (!hasLock) return -ENOENT;
            text = lock;
        } else {
            std::string kind = path.substr(path.rfind('/') + 1);
            if (path.find("/fdinfo/") != std::string::npos) kind = "fdinfo";
            auto it = proc.find(kind);
            if (it == proc.end()) return -ENOENT;
            text = it->second;
        }
        return text.size() > limit ? -EFBIG : 0;
    }
    int append(const std::string&, const std::string& text) override {
        ++writes;
        lock += text;
        hasLock = true;
        return 0;
    }
    int empty(const std::string&) override {
        ++writes;
        lock.clear();
        return 0;
    }
};

std::vector<std::string> parts(const uint8_t* data, size_t size) {
    std::string all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t cut; out.size() < 3 && (cut = all.find(std::string(2, '\0'), at)) != std::string::npos; at = cut + 2)
        out.push_back(all.substr(at, cut - at));
    out.push_back(all.substr(at));
    out.resize(4);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> texts = parts(data, size);
    TextFiles files;
    files.lock = texts[0];
    files.hasLock = !texts[0].empty();
    files.proc = {{"stat", texts[1]}, {"fdinfo", texts[2]}, {"mountinfo", texts[3]}};

    kit::media::openFileIdAt(files, "42", 4096, 8);
    if (std::optional<kit::media::OpenFileId> id = kit::media::openFileId(files, "self", 3))
        require(kit::media::lockFileIn("/h", *id).rfind("/h/.kovranex-", 0) == 0);
    long pid = 0;
    uint64_t start = 0;
    kit::media::processStart(files, "self", pid, start);

    const std::string before = files.lock;
    kit::media::HolderLock lock;
    std::vector<std::string> notices;
    kit::media::LockRefusal refusal = kit::media::LockRefusal::None;
    kit::media::TapeResult r = kit::media::HolderLock::acquire(
        files, "/h/image.lock", "h:/image", kit::media::newHolder(pid, start), 0, lock, notices, refusal);
    if (r.condition == kit::media::TapeCondition::IoError) require(files.writes == 0 && files.lock == before);
    if (r.ok()) {
        require(lock.held());
        require(lock.release(files).ok());
        require(files.lock.empty());
    } else {
        require(!lock.held());
    }
    return 0;
}
