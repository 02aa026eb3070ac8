// Copying a tape file to standard output and standard input to a tape file.
#include "kit/tape/tape_copy.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "kit/common/size_text.h"
#include "kit/tape/tape_commands.h"

namespace kit::tape {

namespace {

// Copies one tape file between a tape medium and a stream, a record at a time. Both directions ask
// for the medium's status first, so an empty drive is refused before the tape is moved, and they
// take the block size from it, 0 meaning records of any length. Reading runs from where the tape
// stands to the next mark or the end of data. Writing lets toAppendPoint find the end of data and
// closes the new records with a mark. Failures pass through failed(), which prints the reason and
// yields the exit code.
int failed(const std::string& what, std::ostream& err) {
    err << "TAPE.EXE: " << what << "\n";
    return kExitTape;
}

std::string records(long n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

// Whole blocks of the block size, at least n bytes.
size_t wholeBlocks(size_t n, uint32_t block) { return block ? (n + block - 1) / block * block : n; }

// To the end of the recorded data, with the last tape file closed by its
// mark, so that what is written next is a tape file of its own.  A drive
// cannot number the block after records that have no mark: one record
// back tells whether a mark is the last thing on the tape.
media::TapeResult toAppendPoint(media::TapeMedium& tape) {
    if (media::TapeResult r = tape.toEndOfData(); !r.ok()) return r;
    media::TapeStatus status;
    if (media::TapeResult r = tape.status(status); !r.ok()) return r;
    // Above 0, records follow the last mark and still need one; at 0 there is nothing to close.
    // Below 0 the number is unknown and the step back decides.
    bool unmarked = status.position.block > 0;
    if (status.position.block < 0) {
        media::TapeResult back = tape.spaceRecords(-1);
        if (back.condition == media::TapeCondition::TapeMark) {
            // The step back crossed the closing mark, so crossing it forward again restores the
            // append point without a second mark.
            if (media::TapeResult r = tape.spaceFiles(1); !r.ok()) return r;
        } else if (back.ok()) {
            // The step back crossed a record; the mark has to go after it, not in its place.
            if (media::TapeResult r = tape.toEndOfData(); !r.ok()) return r;
            unmarked = true;
        } else if (back.condition != media::TapeCondition::BeginOfTape) {
            return back;
        }
    }
    return unmarked ? tape.writeMark() : media::TapeResult{};
}

// As much of data as fills the buffer; fewer bytes only at its end.
size_t fill(std::istream& data, std::vector<uint8_t>& buffer) {
    size_t got = 0;
    // One read may leave the buffer short, so reading goes on until it is full or the stream
    // stops; 0 means nothing was left.
    while (got < buffer.size() && data) {
        data.read(reinterpret_cast<char*>(buffer.data() + got), static_cast<std::streamsize>(buffer.size() - got));
        got += static_cast<size_t>(data.gcount());
    }
    return got;
}

}  // namespace

int copyTapeFileOut(media::TapeMedium& tape, std::ostream& data, std::ostream& err) {
    media::TapeStatus status;
    if (media::TapeResult r = tape.status(status); !r.ok()) return failed(r.detail, err);
    if (!status.loaded) return failed("no tape loaded (TAPE.EXE LOAD loads it)", err);
    // Taken before reading, because crossing the mark moves the tape into the next file.
    const long file = status.position.file;
    std::vector<uint8_t> buffer(wholeBlocks(kCopyRecord, status.blockSize));
    long count = 0, bad = 0;
    uint64_t bytes = 0;
    for (;;) {
        size_t length = 0;
        media::TapeResult r = tape.readRecord(buffer.data(), buffer.size(), length);
        // The buffer grows and the read is tried again, with nothing counted or written yet. A
        // reported length of 65536 against a 10240-byte buffer asks for 65536; a length no larger
        // than the buffer doubles it to 20480. At kMaxRecord the condition falls through to the
        // failure below.
        if (r.condition == media::TapeCondition::RecordTooLarge && buffer.size() < media::kMaxRecord) {
            size_t want = length > buffer.size() ? length : buffer.size() * 2;
            buffer.resize(std::min(wholeBlocks(want, status.blockSize), media::kMaxRecord));
            continue;
        }
        if (r.condition == media::TapeCondition::TapeMark) break;
        if (r.condition == media::TapeCondition::EndOfData) {
            if (count == 0) return failed("at the end of data: no tape file to copy", err);
            break;  // a last tape file without its mark
        }
        // A bad record is still written and counted, but the exit code at the end becomes
        // kExitTape.
        if (r.condition == media::TapeCondition::BadRecord) {
            ++bad;
            err << "TAPE.EXE: " << r.detail << "; copied as it is\n";
        } else if (!r.ok()) {
            return failed(r.detail + " (after " + records(count) + ")", err);
        }
        data.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(length));
        if (!data) return failed("standard output cannot be written", err);
        ++count;
        bytes += length;
    }
    data.flush();
    if (!data) return failed("standard output cannot be written", err);
    std::string which = file >= 0 ? "tape file " + std::to_string(file) : "the tape file";
    // The summary goes to err because data carries the tape file's own bytes.
    err << "Copied " << records(count) << " (" << sizeText(bytes) << ") of " << which << " to standard output"
        << (bad ? ", " + std::to_string(bad) + " of them marked bad" : std::string()) << ".\n";
    return bad ? kExitTape : kExitOk;
}

int appendTapeFile(media::TapeMedium& tape, std::istream& data, std::ostream& out, std::ostream& err) {
    media::TapeStatus status;
    if (media::TapeResult r = tape.status(status); !r.ok()) return failed(r.detail, err);
    if (!status.loaded) return failed("no tape loaded (TAPE.EXE LOAD loads it)", err);
    const uint32_t block = status.blockSize;
    // This also keeps the padding below inside the buffer: a partial record rounded up to whole
    // blocks cannot exceed kCopyRecord.
    if (block && kCopyRecord % block != 0)
        return failed("records of " + std::to_string(kCopyRecord) + " bytes are no whole number of the tape's " +
                          std::to_string(block) + "-byte blocks",
                      err);
    std::vector<uint8_t> buffer(kCopyRecord);
    // The first record is read before the tape moves, so empty input leaves the tape as it was.
    size_t got = fill(data, buffer);
    if (got == 0) return failed("nothing on standard input: no tape file written", err);
    if (media::TapeResult r = toAppendPoint(tape); !r.ok()) return failed(r.detail, err);
    media::TapePosition start;
    if (media::TapeResult r = tape.tell(start); !r.ok()) return failed(r.detail, err);
    long count = 0;
    uint64_t bytes = 0;
    bool warned = false;
    for (; got > 0; got = fill(data, buffer)) {
        // With 512-byte blocks, 700 bytes left over become 1024, the last 324 of them zeros. With
        // block size 0 the size stays 700 and nothing is filled.
        size_t size = wholeBlocks(got, block);
        std::fill(buffer.begin() + static_cast<long>(got), buffer.begin() + static_cast<long>(size), 0);
        media::TapeResult r = tape.writeRecord(buffer.data(), size);
        // An early warning counts as a written record and is told once; other conditions end the
        // copy.
        if (r.condition == media::TapeCondition::EarlyWarning) {
            if (!warned) err << "TAPE.EXE: the tape is past its early warning\n";
            warned = true;
        } else if (!r.ok()) {
            // The mark closes the records already written, so they stand as a shorter tape file.
            tape.writeMark();
            return failed(r.detail + ": the tape file holds the first " + sizeText(bytes) + " only", err);
        }
        ++count;
        // Counts input bytes without the padding.
        bytes += got;
        if (got < buffer.size()) break;
    }
    // A stream that stopped without reaching its end failed while being read, so the part written
    // is closed and reported as incomplete.
    if (!data.eof()) {
        tape.writeMark();
        return failed("standard input cannot be read: the tape file holds the first " + sizeText(bytes) + " only", err);
    }
    if (media::TapeResult r = tape.writeMark(); !r.ok()) return failed(r.detail, err);
    if (media::TapeResult r = tape.flush(); !r.ok()) return failed(r.detail, err);
    out << "Appended standard input as "
        << (start.file >= 0 ? "tape file " + std::to_string(start.file) : "a tape file") << ": " << records(count)
        << ", " << sizeText(bytes) << ".\n";
    return kExitOk;
}

}  // namespace kit::tape
