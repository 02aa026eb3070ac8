// libarchive over the tape records: a pax archive written record by record
// into a new tape file, and the archive of one tape file read back.  Each
// goes through two layers: the tar format on one side, the records (and
// any compression) on the other, so that the headers between them can be
// seen as they are: the records libarchive writes or reads wrongly, or
// not at all, are written and read here.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/tar/records/archive_origin.h"
#include "kit/tar/records/header_tap.h"
#include "kit/tar/records/parallel_gzip.h"
#include "kit/tar/records/pax_records.h"
#include "kit/tar/records/record_queue.h"
#include "kit/tar/records/record_reader.h"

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
    bool compress = false;  // gzip, made on every core
};

class ArchiveWriter {
public:
    explicit ArchiveWriter(RecordQueue& records) : records_(records) {}
    // An archive that was not closed (a failure ended it) is dropped:
    // what libarchive still hands on as it is freed goes nowhere, so that
    // no end of archive follows the failure on the tape.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;
    // Starts the archive; the records begin at the end of data.
    media::TapeResult open(const WriteFormat& format, std::string& error);
    // Where a member's data and its end go (archive_write_data,
    // archive_write_finish_entry).
    archive* get() const { return tar_.get(); }
    // The host directory the relative names of the members that follow
    // lie below, "" for absolute names: recorded before the next member
    // when it is not the one recorded last.
    void setRoot(const std::string& root);
    // The member's headers as libarchive makes them, its time records
    // written right, with the records given added (over any of the same
    // key).  archive_write_header's result.
    int writeHeader(archive_entry* entry, const PaxRecords& extra);
    // Where the headers of the next member begin: call after the previous
    // member's archive_write_finish_entry().
    TapePlace nextPlace();
    // After archive_write_header() of entry: where its data lies, for the
    // headers a part on the next volume that begins in it gets.
    void dataBegins(archive_entry* entry);
    // Member number (from 1) ended: call after its
    // archive_write_finish_entry(), so that the tape writer can end the
    // archive there (record_queue.h).
    void memberEnded(long member);
    // Ends the archive: its end blocks, the last record padded, the tape
    // mark, all made permanent.
    media::TapeResult close(std::string& error);
    // What the medium said when a write failed.
    const media::TapeResult& mediumFailure() const { return failure_; }

private:
    static la_ssize_t writeRecord(archive*, void* self, const void* data, size_t size);
    static la_ssize_t takeTar(archive*, void* self, const void* data, size_t size);
    bool emit(const void* data, size_t size);
    // False, with why the compressor failed kept where it did.
    bool compressorFailed();
    std::string corrected(archive_entry* entry, const PaxRecords& extra) const;

    RecordQueue& records_;
    std::unique_ptr<archive, ArchiveFree> out_;  // the records, compressed or not
    std::unique_ptr<archive, ArchiveFree> tar_;  // the tar format, into out_
    std::unique_ptr<ParallelGzip> gzip_;         // with compression: between the two
    std::vector<uint8_t> padded_;
    size_t recordSize_ = 0;
    bool compressed_ = false;
    bool closed_ = false;
    bool dropping_ = false;  // being destroyed unclosed
    media::TapeResult failure_;
    bool capturing_ = false;
    std::string captured_;       // a member's headers as libarchive made them
    int64_t emitted_ = 0;        // bytes of the tar stream
    std::vector<uint8_t> tail_;  // uncompressed: the stream since its last record began
    std::string root_;
    bool rootRecorded_ = false;
    std::string recordedRoot_;
};

// What a member's headers say beyond what libarchive puts in its entry.
struct HeaderFacts {
    ArchiveOrigin origin;     // from the archive's last global header of ours
    bool exactTimes = false;  // its modification time is held to the nanosecond
};

class ArchiveReader {
public:
    explicit ArchiveReader(RecordReader& records) : records_(records) {}
    // Reads the archive of the tape file records stands in.  Read from a
    // place within a tape file, where no compression can be, only the tar
    // format is looked for (nothing reads ahead to guess a filter).
    bool open(std::string& error, bool fromPlace = false);
    // Where a member's data is read (archive_read_data_block, ...).
    archive* get() const { return tar_.get(); }
    // archive_read_next_header, with the times and the extended
    // attributes taken from the member's records themselves.
    int nextHeader(archive_entry** entry);
    // Whether the entries are so corrected, and facts() read from the
    // headers (the default); a read that uses neither (a listing of names)
    // passes the headers' records by.  Set before open().
    void correctEntries(bool on) { correcting_ = on; }
    // Of the member nextHeader() gave last.
    const HeaderFacts& facts() const { return facts_; }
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
    static la_ssize_t readStream(archive*, void* self, const void** data);
    static la_int64_t skipStream(archive*, void* self, la_int64_t request);
    la_int64_t skipOnTape(archive* a, la_int64_t request);
    void correct(archive_entry* entry);

    RecordReader& records_;
    std::unique_ptr<archive, ArchiveFree> outer_;  // the records, decompressed; none when read from a place
    std::unique_ptr<archive, ArchiveFree> tar_;    // the tar format, from outer_ or the records
    bool correcting_ = true;
    HeaderTap tap_;
    HeaderChain chain_;  // of the member read last, its records' room kept for the next
    HeaderFacts facts_;
    struct {
        bool pending = false;  // read by open(), not yet handed on
        media::TapeResult result;
        const uint8_t* bytes = nullptr;
        size_t length = 0;
    } first_;  // the tape file's first record
    media::TapeResult failure_;
    std::vector<std::string> badRecords_;
};

}  // namespace kit::tar
