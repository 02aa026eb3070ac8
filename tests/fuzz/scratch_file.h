// A file holding one fuzz input, for code that reads files by name; made
// in the temporary directory and removed with the object.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

class ScratchFile {
public:
    ScratchFile(const uint8_t* data, size_t size) {
        path_ = (std::filesystem::temp_directory_path() / "kovranex-fuzz-XXXXXX").string();
        int fd = mkstemp(path_.data());
        if (fd < 0) std::abort();
        for (size_t done = 0; done < size;) {
            ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        if (close(fd) != 0) std::abort();
    }
    ~ScratchFile() { unlink(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
