// The labels that join the volumes of a multi-volume archive.  Each is a
// tape file of its own holding one record of text:
//
//   KOVRANEX-VOLUME 1
//   continued | continuation
//   archive ID        16 hex digits, the same on every volume of the archive
//   volume N          the volume the label is on
//   offset BYTES      the archive's stream offset where this volume's part
//                     ends (continued) or the next part begins (continuation)
//
// "continued" follows the last part of an archive on a full volume;
// "continuation" comes before the next part, at the end of data of the
// next volume.  The record is padded with NULs to the archive's record
// size; it is never taken for a tar header, which has "ustar" at byte 257.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit::tar {

struct VolumeLabel {
    enum class Kind { Continued, Continuation };
    Kind kind = Kind::Continued;
    uint64_t archive = 0;
    int volume = 1;
    int64_t offset = 0;
    bool operator==(const VolumeLabel&) const = default;
};

// The record, size bytes long (at least 512).
std::vector<uint8_t> formatLabel(const VolumeLabel& label, size_t size);
// False when the record is no label.
bool parseLabel(const uint8_t* data, size_t length, VolumeLabel& out);

}  // namespace kit::tar
