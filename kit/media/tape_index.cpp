// Building, keeping up to date, saving and checking the tape file index.
#include "kit/media/tape_index.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "kit/media/simh_format.h"

namespace kit::media {

namespace {

// Keeps a table of tape files in step with an image: buildIndex fills it by walking the items,
// cutAt, appendRecords and appendMark change its last entry as the tape is written, and
// formatIndex and parseIndex carry it to text and back. The entries are contiguous, each starting
// 4 bytes after the end of the one before, and the last one ends at endOfData. A nonzero
// recordSize is a promise that the file's length is an exact multiple of one framed record, so
// each function that sets it checks this or clears it.
constexpr const char* kHeader = "kovranex-tape-index 1";

bool evenFile(const IndexedFile& f) {
    return f.recordSize > 0 && f.end == f.start + f.records * simh::framedSize(f.recordSize);
}

}  // namespace

size_t TapeIndex::fileAt(uint64_t offset) const {
    // Finds the first file that starts beyond offset; the one before it holds the offset. With
    // files starting at 0 and 1564, offset 1560 (the mark between them) gives file 0 and 1564
    // gives file 1.
    auto after = std::upper_bound(files.begin(), files.end(), offset,
                                  [](uint64_t o, const IndexedFile& f) { return o < f.start; });
    return after == files.begin() ? 0 : static_cast<size_t>(after - files.begin()) - 1;
}

long TapeIndex::filesRecorded() const {
    long count = static_cast<long>(lastFile());
    const IndexedFile& last = files.back();
    if (last.end > last.start) return count + 1;
    // Two archives and a closing double mark make four entries, the last two empty: count is 3
    // here and drops to 2. A tape with a single mark and nothing else stays at 1, as count must be
    // at least 2.
    if (count >= 2 && files[lastFile() - 1].end == files[lastFile() - 1].start) --count;
    return count;
}

void TapeIndex::cutAt(uint64_t offset, size_t file, uint64_t block) {
    // file must be an entry that exists: a larger number would make resize add entries instead of
    // dropping them.
    files.resize(file + 1);
    IndexedFile& f = files.back();
    f.end = offset;
    f.records = block;
    // The size is kept only if the shortened length still fits the block count. With no records
    // left it is cleared, so that the next append can set another size.
    if (f.records == 0 || !evenFile(f)) f.recordSize = 0;
    endOfData = offset;
    damage.clear();
}

void TapeIndex::appendRecords(uint32_t size, uint64_t count) {
    IndexedFile& f = files.back();
    // A file with no records may still hold a gap, and then end lies past start and the file
    // cannot become even. Once recordSize is 0 in a file with records, evenFile stays false for
    // every later append.
    bool even = f.records == 0 ? f.end == f.start : evenFile(f) && f.recordSize == size;
    f.records += count;
    f.end += count * simh::framedSize(size);
    f.recordSize = even && size > 0 ? size : 0;
    endOfData = f.end;
}

void TapeIndex::appendMark() {
    // The closed file's end stays where its mark begins; only the new entry starts behind the
    // mark's 4 bytes.
    endOfData += 4;
    files.push_back(IndexedFile{endOfData, endOfData, 0, 0});
}

int buildIndex(ImageReader& image, TapeIndex& out) {
    ImageReader::Scan scan(image);
    out = TapeIndex{};
    uint64_t offset = 0;
    bool even = true;  // the current file holds only records of one size
    uint32_t size = 0;
    // Settles the size of the current file. It must run before a new entry is pushed, since it
    // works on the last one.
    auto close = [&]() {
        IndexedFile& f = out.files.back();
        f.recordSize = even && f.records > 0 ? size : 0;
    };
    for (;;) {
        simh::Item item = simh::readForward(image, offset);
        IndexedFile& f = out.files.back();
        switch (item.kind) {
        case simh::ItemKind::Record:
            // size is the length of the record before, which is enough: one mismatch clears even
            // until the next mark, whatever follows.
            if (item.length == 0 || (f.records > 0 && item.length != size)) even = false;
            size = item.length;
            ++f.records;
            f.end = offset = item.end;
            continue;
        case simh::ItemKind::Gap:
            // A gap takes room that no record accounts for, so record offsets can no longer be
            // computed by multiplying.
            even = false;
            f.end = offset = item.end;
            continue;
        case simh::ItemKind::Mark:
            close();
            out.files.push_back(IndexedFile{item.end, item.end, 0, 0});
            offset = item.end;
            even = true;
            continue;
        // out is left partly filled here and is not to be used.
        case simh::ItemKind::IoError: return -EIO;
        // This break leaves the switch for the closing steps below, while the continue cases read
        // on. offset still stands after the last good item and becomes the end of data.
        case simh::ItemKind::Damaged: out.damage = item.problem; break;
        default: break;
        }
        close();
        out.endOfData = offset;
        return 0;
    }
}

std::string formatIndex(const TapeIndex& index, const ImageIdentity& image) {
    std::string text;
    text.reserve(64 + index.files.size() * 40);
    text += kHeader;
    text += "\nimage " + std::to_string(image.size) + " " + std::to_string(image.device) + " " +
            std::to_string(image.inode) + " " + std::to_string(image.mtimeSeconds) + " " +
            std::to_string(image.mtimeNanoseconds) + "\n";
    text += "end-of-data " + std::to_string(index.endOfData) + "\n";
    if (!index.damage.empty()) text += "damage " + index.damage + "\n";
    text += "files " + std::to_string(index.files.size()) + "\n";
    for (const IndexedFile& f : index.files) {
        text += std::to_string(f.start) + " " + std::to_string(f.end) + " " + std::to_string(f.records) + " " +
                std::to_string(f.recordSize) + "\n";
    }
    return text;
}

namespace {

// Reads the text up to the end of its line as the words of that line.
struct Lines {
    const std::string& text;
    size_t at = 0;
    bool next(std::string& line) {
        if (at >= text.size()) return false;
        size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;  // a last line must end
        line.assign(text, at, end - at);
        at = end + 1;
        return true;
    }
};

// Parses count unsigned decimal numbers separated by single blanks.
bool numbers(const std::string& line, size_t from, uint64_t* out, int count) {
    const char* p = line.c_str() + from;
    for (int i = 0; i < count; ++i) {
        // strtoull itself would accept leading blanks and signs; asking for a digit first keeps to
        // the form that formatIndex writes.
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(p, &end, 10);
        if (errno != 0) return false;
        out[i] = v;
        p = end;
        if (i + 1 < count) {
            if (*p != ' ') return false;
            ++p;
        }
    }
    return *p == '\0';
}

bool startsWith(const std::string& line, const char* word) { return line.rfind(word, 0) == 0; }

}  // namespace

bool parseIndex(const std::string& text, TapeIndex& index, ImageIdentity& image, std::string& why) {
    Lines lines{text};
    std::string line;
    // why is set ahead of the checks it explains, so it holds text after a success too and means
    // something only with false.
    why = "not a tape index";
    if (!lines.next(line) || line != kHeader) return false;
    why = "the index is incomplete or inconsistent";
    uint64_t id[5];
    if (!lines.next(line) || !startsWith(line, "image ") || !numbers(line, 6, id, 5)) return false;
    if (id[3] > INT64_MAX || id[4] > 999999999) return false;
    image = {id[0], id[1], id[2], static_cast<int64_t>(id[3]), static_cast<int64_t>(id[4])};
    TapeIndex parsed;
    if (!lines.next(line) || !startsWith(line, "end-of-data ") || !numbers(line, 12, &parsed.endOfData, 1))
        return false;
    if (!lines.next(line)) return false;
    if (startsWith(line, "damage ")) {
        parsed.damage = line.substr(7);
        if (parsed.damage.empty() || !lines.next(line)) return false;
    }
    uint64_t count = 0;
    if (!startsWith(line, "files ") || !numbers(line, 6, &count, 1) || count == 0) return false;
    // Each tape file after the first takes its 4-byte mark.
    if (count - 1 > parsed.endOfData / 4) return false;
    // The check above bounds this allocation: an end of data of 100 allows at most 26 files,
    // whatever count the text claims.
    parsed.files.assign(count, IndexedFile{});
    uint64_t expectedStart = 0;
    for (IndexedFile& f : parsed.files) {
        uint64_t v[4];
        if (!lines.next(line) || !numbers(line, 0, v, 4)) return false;
        f = {v[0], v[1], v[2], 0};
        if (v[3] > simh::kLengthMask) return false;
        f.recordSize = static_cast<uint32_t>(v[3]);
        // A record takes at least 8 bytes of framing. Dividing the length, rather than multiplying
        // records, cannot overflow on a wild count.
        if (f.start != expectedStart || f.end < f.start || f.records > (f.end - f.start) / 8) return false;
        if (f.recordSize > 0 && !evenFile(f)) return false;
        expectedStart = f.end + 4;
    }
    if (parsed.files.back().end != parsed.endOfData || parsed.endOfData > image.size) return false;
    if (lines.at != text.size()) return false;
    // index changes only once everything has passed; image was already set after the second line,
    // even if a later check fails.
    index = std::move(parsed);
    return true;
}

}  // namespace kit::media
