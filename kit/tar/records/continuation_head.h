// The headers GNU tar puts at the start of a volume that goes on with a
// member's data (POSIX format), so that `tar -M` reads our volumes and we
// read its: a global extended header ('g') holding
//
//   GNU.volume.filename   the member's name
//   GNU.volume.size       the bytes of its data from here on
//   GNU.volume.offset     the bytes of its data on the volumes before
//
// then a header of the data that follows, named DIR/GNUFileParts/NAME.N (N
// the volume), which a tar program that does not follow volumes lists and
// extracts as a file of its own.  GNU tar, reading a new volume, takes a
// global header at its start and the header after it as such headers;
// GNU.volume.label alone in the global header (its -V) marks a volume too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kit::tar {

struct ContinuedMember {
    std::string name;
    int64_t offset = 0;  // bytes of its data before
    int64_t left = 0;    // bytes of its data from here on
};

// The members whose data an archive being written holds, as long as it
// may lie after what the tape holds: the one a volume's part ends in.
class MembersInData {
public:
    // name's data is the stream's bytes from start on, size of them; the
    // stream's bytes before written are on the tape.
    void add(std::string name, int64_t start, int64_t size, int64_t written);
    // The member whose data holds the stream's byte offset.
    std::optional<ContinuedMember> at(int64_t offset) const;

private:
    struct Member {
        std::string name;
        int64_t start, size;
    };
    std::deque<Member> members_;
};

// The headers for member going on on volume, whole 512-byte blocks.
std::vector<uint8_t> formatContinuationHead(const ContinuedMember& member, int volume);

// The length of such headers at the start of data (a global header, and
// the header after it where one follows), all within data; 0 where data
// does not begin with a global header.
size_t continuationHeadLength(const uint8_t* data, size_t length);

}  // namespace kit::tar
