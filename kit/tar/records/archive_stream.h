// libarchive over the tape records: a pax archive written record by record
// into a new tape file, and the archive of one tape file read back.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/tar/records/record_reader.h"
#include "kit/tar/records/record_writer.h"

namespace kit::tar {

struct ArchiveFree {
    void operator()(archive* a) const;
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<archive_entry, EntryFree>;

struct WriteFormat {
    size_t recordSize = 10240;
    bool compress = false;     // gzip
    bool accessTimes = false;  // atime in every header (full pax)
};

class ArchiveWriter {
public:
    explicit ArchiveWriter(RecordWriter& records) : records_(records) {}
    // Starts the archive; the records begin at the end of data.
    media::TapeResult open(const WriteFormat& format, std::string& error);
    archive* get() const { return a_.get(); }
    // Where the headers of the next member begin: call after the previous
    // member's archive_write_finish_entry().
    TapePlace nextPlace();
    // After archive_write_header() of entry: where its data lies, for the
    // headers a part on the next volume that begins in it gets.
    void dataBegins(archive_entry* entry);
    // Ends the archive: its end blocks, the last record padded, the tape
    // mark, all made permanent.
    media::TapeResult close(std::string& error);
    // What the medium said when a write failed.
    const media::TapeResult& mediumFailure() const { return failure_; }

private:
    static la_ssize_t writeRecord(archive*, void* self, const void* data, size_t size);
    RecordWriter& records_;
    std::unique_ptr<archive, ArchiveFree> a_;
    std::vector<uint8_t> padded_;
    size_t recordSize_ = 0;
    bool compressed_ = false;
    media::TapeResult failure_;
};

class ArchiveReader {
public:
    explicit ArchiveReader(RecordReader& records) : records_(records) {}
    // Reads the archive of the tape file records stands in.  Read from a
    // place within a tape file, where no compression can be, only the tar
    // format is looked for (nothing reads ahead to guess a filter).
    bool open(std::string& error, bool fromPlace = false);
    archive* get() const { return a_.get(); }
    // Where the headers of the member just read begin.  A compressed
    // archive has no place within its tape file: record is -1.
    TapePlace headerPlace();
    bool compressed() const;
    const media::TapeResult& mediumFailure() const { return failure_; }
    // Records the medium flagged bad since the last call.
    std::vector<std::string> takeBadRecords();
    void close();

private:
    static la_ssize_t readRecord(archive*, void* self, const void** data);
    static la_int64_t skipRecords(archive*, void* self, la_int64_t request);
    RecordReader& records_;
    std::unique_ptr<archive, ArchiveFree> a_;
    media::TapeResult failure_;
    std::vector<std::string> badRecords_;
};

}  // namespace kit::tar
