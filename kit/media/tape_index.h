// The index of a virtual tape's tape files: where each begins and ends,
// how many records it holds and whether they all have one size.  With it
// the tape finds a tape file, the end of data or a record of an even file
// without walking the records in between; the image is walked (in large
// reads) only to build the index when the saved one is missing or stale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/media/image_reader.h"
#include "kit/media/image_store.h"

namespace kit::media {

struct IndexedFile {
    uint64_t start = 0;    // its first item, just after the tape mark before it
    uint64_t end = 0;      // its tape mark begins here (the last file: the end of data)
    uint64_t records = 0;  // data records in it
    // Every item of the file is a record of this many bytes, so record k
    // begins at start + k * framedSize(recordSize).  0: not so.
    uint32_t recordSize = 0;
    bool operator==(const IndexedFile&) const = default;
};

struct TapeIndex {
    // One entry for each tape mark and one for what follows the last mark
    // (possibly empty): never empty.
    std::vector<IndexedFile> files{IndexedFile{}};
    uint64_t endOfData = 0;
    // Why nothing can be read at endOfData when the image goes on; empty
    // when the image ends there, holds its end-of-medium word, or holds a
    // record that the end of the image cuts short (a writer stopped in the
    // middle of it: the end of data, written over by the next write).
    std::string damage;
    bool operator==(const TapeIndex&) const = default;

    size_t lastFile() const { return files.size() - 1; }
    // The tape file an offset of the recorded tape lies in.
    size_t fileAt(uint64_t offset) const;
    // Tape files as a person counts them: an empty file after the last
    // mark is no file, nor is the empty one a closing double mark makes.
    long filesRecorded() const;

    // Writing at offset, which is record block of tape file file: what
    // lay from there on is gone.
    void cutAt(uint64_t offset, size_t file, uint64_t block);
    // Records of size bytes, then a tape mark, appended at the end of data.
    void appendRecords(uint32_t size, uint64_t count);
    void appendMark();
};

// Walks the whole image; 0, or -errno when it cannot be read (a damaged
// image is indexed up to its damage).
int buildIndex(ImageReader& image, TapeIndex& out);

// The saved form, tied to the identity of the image it was made for.
std::string formatIndex(const TapeIndex& index, const ImageIdentity& image);
// False with the reason when the text is no complete, consistent index.
bool parseIndex(const std::string& text, TapeIndex& index, ImageIdentity& image, std::string& why);

}  // namespace kit::media
