// The names of tape files in messages, and the digest of a record.
#include "kit/tar/records/tape_place.h"

namespace kit::tar {

std::string tapeFileText(int volume, long file) {
    std::string text = "tape file " + std::to_string(file);
    return volume > 1 ? text + " of volume #" + std::to_string(volume) : text;
}

RecordDigest digestOf(const uint8_t* data, size_t length) {
    // FNV-1a: not for secrecy, only to tell records apart.
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return RecordDigest{h, length};
}

}  // namespace kit::tar
