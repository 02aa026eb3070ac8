// The libarchive callbacks over the record writer and reader, and the format settings: pax,
// plain ustar headers unless a member needs more, a modification time
// record whenever its fraction is not zero, and between the two layers
// the records libarchive 3.6.2 gets wrong: times before 1970 with a
// fraction, extended attributes under GNU tar's names, the archive's
// origin in a global header.
#include "kit/tar/records/archive_stream.h"

#include <cerrno>
#include <cstring>

#include "kit/tar/records/pax_times.h"
#include "kit/tar/records/pax_xattrs.h"

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

// Writes a tar archive into tape records and reads one back, with one libarchive handle for the
// tar format and another for the records beneath it. On writing, a member's headers are captured,
// corrected and then sent down with emit(), while its data passes straight through, by way of the
// compressor if there is one. On reading, a tap sees the same bytes as the tar handle, and
// nextHeader() uses what it kept to correct the entry. Since a callback can return no more than an
// error code, medium failures are kept in failure_ and preferred over libarchive's own message
// when a call reports back.
void ArchiveFree::operator()(archive* a) const { archive_free(a); }

namespace {

media::TapeResult formatError(archive* a, const char* what) {
    const char* why = archive_error_string(a);
    return media::TapeResult::fail(media::TapeCondition::Invalid,
                                   std::string(what) + ": " + (why ? why : "libarchive failed"));
}

constexpr const char* kTimeKeys[] = {"mtime", "atime", "ctime"};

// A key that is neither mtime nor atime is taken for ctime, here and in setEntryTime(), so callers
// ask isTimeKey() first.
PaxTime entryTime(archive_entry* entry, const std::string& key) {
    if (key == "mtime") return PaxTime{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    if (key == "atime") return PaxTime{archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
    return PaxTime{archive_entry_ctime(entry), archive_entry_ctime_nsec(entry)};
}

void setEntryTime(archive_entry* entry, const std::string& key, const PaxTime& t) {
    if (key == "mtime")
        archive_entry_set_mtime(entry, t.seconds, t.nanoseconds);
    else if (key == "atime")
        archive_entry_set_atime(entry, t.seconds, t.nanoseconds);
    else
        archive_entry_set_ctime(entry, t.seconds, t.nanoseconds);
}

bool isTimeKey(const std::string& key) {
    for (const char* k : kTimeKeys)
        if (key == k) return true;
    return false;
}

// With an access ACL, libarchive puts the owning group's bits in the
// header's mode, and a reader that restores no ACL would give the group
// what the mask took from it: the header gets what the two leave it.
// The ACL records hold the rest.
bool narrowMode(archive_entry* entry, char* block) {
    // Three entries are just the owner, group and other bits, which the mode already tells; more
    // than three means a real access ACL.
    if (archive_entry_acl_reset(entry, ARCHIVE_ENTRY_ACL_TYPE_ACCESS) <= 3) return false;
    int type, permset, tag, id;
    const char* name;
    int mask = -1;
    while (archive_entry_acl_next(entry, ARCHIVE_ENTRY_ACL_TYPE_ACCESS, &type, &permset, &tag, &id, &name) ==
           ARCHIVE_OK)
        if (tag == ARCHIVE_ENTRY_ACL_MASK) mask = permset & 7;
    int64_t mode = 0;
    if (mask < 0 || !headerNumber(std::string_view(block + 100, 8), mode)) return false;
    // Takes from the group's three bits those the mask lacks: with mode 0775 and mask 5 (r-x), ~5
    // & 7 is 2, shifted to 020, and the mode becomes 0755.
    int64_t narrow = mode & ~(static_cast<int64_t>(~mask & 7) << 3);
    if (narrow == mode) return false;
    setHeaderMode(block, static_cast<unsigned>(narrow));
    return true;
}

// A name that is no UTF-8 gets libarchive's hdrcharset=BINARY, a keyword
// GNU tar warns about, and without it bsdtar refuses the name; in the
// header's own fields, where it fits, every tar takes it as it is.
void rawNames(PaxRecords& records, char* block) {
    const std::string* charset = findRecord(records, "hdrcharset");
    if (!charset || *charset != "BINARY" || findRecord(records, "GNU.sparse.name")) return;
    const std::string* path = findRecord(records, "path");
    const std::string* link = findRecord(records, "linkpath");
    std::string saved(block, kTarBlock);
    // Both names must fit or neither is moved. The path may already be in the block when the link
    // turns out too long, so the saved copy is put back and the records stay as they were.
    if ((path && !putHeaderName(block, *path)) || (link && !putHeaderLink(block, *link))) {
        std::memcpy(block, saved.data(), kTarBlock);
        return;
    }
    std::erase_if(records,
                  [](const PaxRecord& r) { return r.key == "hdrcharset" || r.key == "path" || r.key == "linkpath"; });
}

// libarchive adds SCHILY.devmajor and SCHILY.devminor, keywords GNU tar
// warns about, from 2^18 on; the header's own fields hold up to 2^21.
void headerDevices(PaxRecords& records, const char* block) {
    std::erase_if(records, [&](const PaxRecord& r) {
        // Offsets 329 and 337 are the device number fields of a ustar header; 0 stands for a
        // record of another key, which is kept.
        size_t field = r.key == "SCHILY.devmajor" ? 329 : r.key == "SCHILY.devminor" ? 337 : 0;
        int64_t held = -1;
        // A record goes only when the header field reads back as the same number. A major of
        // 300000 lies between 2^18 and 2^21, so the field can hold it and the record adds nothing;
        // where the field differs or cannot be read, the record stays as the one right source.
        return field && headerNumber(std::string_view(block + field, 8), held) && std::to_string(held) == r.value;
    });
}

}  // namespace

media::TapeResult ArchiveWriter::open(const WriteFormat& format, std::string& error) {
    if (media::TapeResult r = records_.beginAppend(); !r.ok()) return r;
    recordSize_ = format.recordSize;
    compressed_ = format.compress;
    out_.reset(archive_write_new());
    archive* out = out_.get();
    // The raw format adds nothing of its own: this handle just cuts the bytes it is given into
    // records.
    int rc = archive_write_set_format_raw(out);
    if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_per_block(out, static_cast<int>(recordSize_));
    // Zero pads the last block to the full size of the others, so the tape file ends in a whole
    // record.
    if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_in_last_block(out, 0);
    if (rc == ARCHIVE_OK) rc = archive_write_open2(out, this, nullptr, writeRecord, nullptr, nullptr);
    if (rc == ARCHIVE_OK) {
        // The raw format accepts data only after the header of one regular file. This entry exists
        // to satisfy it and leaves no bytes in the stream.
        EntryPtr stream(archive_entry_new());
        archive_entry_set_pathname(stream.get(), "archive");
        archive_entry_set_filetype(stream.get(), AE_IFREG);
        rc = archive_write_header(out, stream.get());
    }
    if (rc == ARCHIVE_OK && format.compress)
        gzip_ = std::make_unique<ParallelGzip>([this](const uint8_t* data, size_t size) {
            return archive_write_data(out_.get(), data, size) == static_cast<la_ssize_t>(size);
        });
    archive* failed = out;
    if (rc == ARCHIVE_OK) {
        tar_.reset(archive_write_new());
        failed = tar_.get();
        // Full pax, for the time records; atime and ctime are written
        // only when an entry is given them (atime with -pp).
        rc = archive_write_set_format_pax(tar_.get());
        // No blocking here, so that each write reaches takeTar() before the libarchive call that
        // caused it returns. With a buffer in between, writeHeader() would capture incomplete
        // headers and emitted_ would lag behind the members.
        if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_per_block(tar_.get(), 0);
        if (rc == ARCHIVE_OK) rc = archive_write_open2(tar_.get(), this, nullptr, takeTar, nullptr, nullptr);
    }
    if (rc != ARCHIVE_OK) {
        // A medium failure is returned as it is and error stays untouched; error is filled in for
        // libarchive's own failures.
        if (!failure_.ok()) return failure_;
        media::TapeResult r = formatError(failed, "cannot start the archive");
        error = r.detail;
        return r;
    }
    return {};
}

la_ssize_t ArchiveWriter::writeRecord(archive* a, void* self, const void* data, size_t size) {
    auto* w = static_cast<ArchiveWriter*>(self);
    if (w->dropping_) return static_cast<la_ssize_t>(size);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A block shorter than a record is filled up with zeros, as the records are all of one size.
    if (size < w->recordSize_) {
        w->padded_.assign(w->recordSize_, 0);
        std::memcpy(w->padded_.data(), data, size);
        bytes = w->padded_.data();
    }
    media::TapeResult r = w->records_.write(bytes, size < w->recordSize_ ? w->recordSize_ : size);
    if (!r.ok()) {
        w->failure_ = r;
        archive_set_error(a, EIO, "%s", r.detail.c_str());
        return -1;
    }
    // The size handed in, not the padded one: libarchive checks it against what it still has to
    // write.
    return static_cast<la_ssize_t>(size);
}

la_ssize_t ArchiveWriter::takeTar(archive* a, void* self, const void* data, size_t size) {
    auto* w = static_cast<ArchiveWriter*>(self);
    // Set only during archive_write_header(), so headers are held back for correction while data
    // and end blocks go straight on.
    if (w->capturing_) {
        w->captured_.append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
    }
    if (!w->emit(data, size)) {
        archive_set_error(a, EIO, "%s", w->failure_.ok() ? "cannot write the archive" : w->failure_.detail.c_str());
        return -1;
    }
    return static_cast<la_ssize_t>(size);
}

bool ArchiveWriter::emit(const void* data, size_t size) {
    if (size == 0 || dropping_) return true;
    if (gzip_) {
        if (!gzip_->write(data, size)) return compressorFailed();
    } else if (archive_write_data(out_.get(), data, size) != static_cast<la_ssize_t>(size)) {
        return false;
    }
    // Only the tape writer's thread ends an archive after a member itself,
    // from the member's last record as far as it goes.
    if (!gzip_ && records_.queued()) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Where in the current record this piece starts. With records of 10240, emitted_ at 9728
        // and 1024 bytes coming, 10752 passes the record's end, so keep is 512 and tail_ becomes
        // the last 512 bytes of data. A piece that ends exactly on a record leaves tail_ empty.
        size_t into = static_cast<size_t>(emitted_ % static_cast<int64_t>(recordSize_));
        if (into + size >= recordSize_) {
            size_t keep = (into + size) % recordSize_;
            tail_.assign(bytes + size - keep, bytes + size);
        } else {
            tail_.insert(tail_.end(), bytes, bytes + size);
        }
    }
    // Counts the tar stream before compression. Member ends and places are worked out from it, so
    // it must move with each byte that goes down.
    emitted_ += static_cast<int64_t>(size);
    return true;
}

void ArchiveWriter::memberEnded(long member) {
    // The member's padding must be out by now, or emitted_ would stop short of the block where the
    // next header begins.
    records_.memberEnds(member, emitted_, tail_.data(), tail_.size(), !gzip_);
}

bool ArchiveWriter::compressorFailed() {
    // A failure already recorded is the earlier cause and is not overwritten by what the
    // compressor says after it.
    if (failure_.ok() && !gzip_->error().empty())
        failure_ = media::TapeResult::fail(media::TapeCondition::Invalid, "cannot compress: " + gzip_->error());
    return false;
}

void ArchiveWriter::setRoot(const std::string& root) { root_ = root; }

// Takes the captured bytes apart into an optional extended header with its records and the
// member's own header, edits both and joins them again. Captured bytes of any other layout are
// returned unchanged.
std::string ArchiveWriter::corrected(archive_entry* entry, const PaxRecords& extra) const {
    const std::string& bytes = captured_;
    if (bytes.size() < kTarBlock) return bytes;
    // Byte 156 is the type flag; 'x' marks a pax extended header that applies to the next member.
    bool hasExtended = bytes[156] == 'x';
    int64_t size = 0;
    PaxRecords records;
    size_t main = 0;
    if (hasExtended) {
        if (!headerNumber(std::string_view(bytes).substr(124, 12), size)) return bytes;
        // The records are padded to whole blocks: with 512-byte blocks, a size of 700 takes 1024,
        // so the member's header starts at 1536 and the capture must be 2048 long.
        main = kTarBlock + static_cast<size_t>((size + kTarBlock - 1) / kTarBlock * kTarBlock);
        if (bytes.size() != main + kTarBlock ||
            !parsePaxRecords(std::string_view(bytes).substr(kTarBlock, static_cast<size_t>(size)), records))
            return bytes;
    } else if (bytes.size() != kTarBlock) {
        return bytes;
    }
    std::string member = bytes.substr(main, kTarBlock);
    narrowMode(entry, member.data());
    rawNames(records, member.data());
    headerDevices(records, member.data());
    // With no record left the extended header is dropped too, and the member goes out with its
    // plain header alone.
    if (extra.empty() && records.empty()) return member;
    std::string data;
    for (const PaxRecord& r : records) {
        bool replaced = false;
        for (const PaxRecord& e : extra) replaced = replaced || e.key == r.key;
        // A record given by the caller replaces libarchive's of the same key, so that no key
        // appears twice with different values.
        if (replaced) continue;
        // Time records are written anew from the entry's seconds and nanoseconds; the others keep
        // libarchive's text.
        appendPaxRecord(data, r.key, isTimeKey(r.key) ? paxTimeText(entryTime(entry, r.key)) : r.value);
    }
    for (const PaxRecord& e : extra) appendPaxRecord(data, e.key, e.value);
    // libarchive's own extended header is reused around the new records; where it made none, one
    // is derived from the member's header.
    std::string out = hasExtended ? headerWithData(bytes.data(), data) : extendedHeader(member.data(), data);
    return out + member;
}

int ArchiveWriter::writeHeader(archive_entry* entry, const PaxRecords& extra) {
    captured_.clear();
    capturing_ = true;
    int rc = archive_write_header(tar_.get(), entry);
    capturing_ = false;
    // Below ARCHIVE_WARN the header was not made, and nothing of the capture reaches the stream.
    if (rc < ARCHIVE_WARN) return rc;
    std::string headers;
    // The flag is needed besides the comparison: recordedRoot_ starts empty, so an archive of
    // absolute names, whose root is "", would otherwise get no origin record at all.
    if (!rootRecorded_ || root_ != recordedRoot_) {
        std::string data;
        appendPaxRecord(data, "comment", originComment(root_));
        headers = globalHeader(data);
        rootRecorded_ = true;
        recordedRoot_ = root_;
    }
    headers += corrected(entry, extra);
    // The origin goes ahead of the member's headers, since a global header applies to the members
    // after it.
    if (!emit(headers.data(), headers.size())) {
        archive_set_error(tar_.get(), EIO, "%s", failure_.ok() ? "cannot write the archive" : failure_.detail.c_str());
        return ARCHIVE_FATAL;
    }
    return rc;
}

TapePlace ArchiveWriter::nextPlace() {
    // An offset in the tar stream says nothing about where the compressed bytes lie, so only
    // volume and file are given.
    if (compressed_) return TapePlace{records_.volume(), records_.fileNumber(), -1, -1};
    return records_.placeOf(emitted_);
}

ArchiveWriter::~ArchiveWriter() {
    // Freeing an open handle still closes it and writes its end, so the flag is set first. tar_
    // goes before out_, because its last bytes pass into out_.
    dropping_ = !closed_;
    tar_.reset();
    out_.reset();
}

void ArchiveWriter::dataBegins(archive_entry* entry) {
    const la_int64_t size = archive_entry_size(entry);
    // Only the data of a plain file is counted as GNU tar counts it.
    // Only a change of volume needs it, which goes unqueued.
    if (records_.queued() || compressed_ || size <= 0 || archive_entry_filetype(entry) != AE_IFREG ||
        archive_entry_hardlink(entry) || archive_entry_sparse_count(entry) > 0)
        return;
    const char* name = archive_entry_pathname(entry);
    // The headers went out in writeHeader(), so emitted_ now stands at the first byte of the
    // member's data.
    records_.memberData(name ? name : "", emitted_, size);
}

media::TapeResult ArchiveWriter::close(std::string& error) {
    // Where the tape writer ended the archive after a member, its end is
    // on the tape: nothing more goes there.
    records_.drain();
    if (records_.endedAfter() != 0) {
        dropping_ = true;
        return records_.endArchive();
    }
    archive* failed = tar_.get();
    // Closed from the top down: the tar handle writes its end blocks, the compressor then passes
    // on what it holds, and the record handle last pads and writes the final record. In another
    // order the later bytes would find their way already closed.
    bool closed = archive_write_close(tar_.get()) == ARCHIVE_OK;
    if (closed && gzip_ && !gzip_->finish()) {
        compressorFailed();
        if (!failure_.ok()) return failure_;
        error = "cannot end the compressed stream";
        return media::TapeResult::fail(media::TapeCondition::IoError, error);
    }
    if (closed) {
        // Moves on with the handle being closed, so that the message below is taken from the one
        // that failed.
        failed = out_.get();
        closed = archive_write_close(out_.get()) == ARCHIVE_OK;
    }
    if (!closed) {
        if (!failure_.ok()) return failure_;
        media::TapeResult r = formatError(failed, "cannot end the archive");
        error = r.detail;
        return r;
    }
    // Set only once all layers are closed; after an earlier return the destructor drops whatever
    // they still hand on.
    closed_ = true;
    return records_.endArchive();
}

bool ArchiveReader::open(std::string& error, bool fromPlace) {
    auto failed = [&](archive* a, const char* otherwise) {
        const char* why = archive_error_string(a);
        error = why ? why : otherwise;
        return false;
    };
    // An archive that begins with a tar header is no compressed one: the
    // tar format reads the records themselves, as from a place, with no
    // layer between that looks for a filter and hands the stream on.
    bool direct = fromPlace;
    if (!fromPlace) {
        // Read ahead to look at its start. first_ holds the pointer it was given, not a copy, so
        // readRecord() hands this record on before it reads another.
        first_.pending = true;
        first_.result = records_.read(first_.bytes, first_.length);
        // A record flagged bad may still show its header. Any other failure is not reported here:
        // direct stays false, and the outer handle meets the stored result through readRecord().
        direct = (first_.result.ok() || first_.result.condition == TapeCondition::BadRecord) &&
                 isTarHeader(std::string_view(reinterpret_cast<const char*>(first_.bytes), first_.length));
    }
    if (!direct) {
        outer_.reset(archive_read_new());
        archive* outer = outer_.get();
        archive_read_support_filter_all(outer);
        archive_read_support_format_raw(outer);
        archive_read_set_read_callback(outer, readRecord);
        archive_read_set_callback_data(outer, this);
        archive_entry* stream = nullptr;
        // The raw format presents the whole stream as one entry, and its data can be read only
        // after that entry's header.
        if (archive_read_open1(outer) != ARCHIVE_OK || archive_read_next_header(outer, &stream) != ARCHIVE_OK)
            return failed(outer, "cannot read the archive");
    }
    tar_.reset(archive_read_new());
    archive* a = tar_.get();
    archive_read_support_format_tar(a);
    archive_read_support_filter_none(a);
    // Read and skip must be chosen alike: both work on the records, or both on the outer handle's
    // stream.
    archive_read_set_read_callback(a, direct ? readRecord : readStream);
    archive_read_set_skip_callback(a, direct ? skipRecords : skipStream);
    archive_read_set_callback_data(a, this);
    if (archive_read_open1(a) != ARCHIVE_OK) return failed(a, "cannot read the archive");
    return true;
}

la_ssize_t ArchiveReader::readRecord(archive* a, void* self, const void** data) {
    auto* r = static_cast<ArchiveReader*>(self);
    // Once the medium has failed, each further call repeats that failure instead of reading on.
    // This is also how a failed skip is reported.
    if (!r->failure_.ok()) {
        archive_set_error(a, EIO, "%s", r->failure_.detail.c_str());
        return -1;
    }
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    media::TapeResult result;
    if (r->first_.pending) {
        r->first_.pending = false;
        result = r->first_.result;
        bytes = r->first_.bytes;
        length = r->first_.length;
    } else {
        if (!r->outer_) r->tap_.release();
        result = r->records_.read(bytes, length);
    }
    if (result.condition == media::TapeCondition::BadRecord) {
        // A bad record does not end the read: it is noted for takeBadRecords() and its bytes are
        // handed on.
        r->badRecords_.push_back(result.detail);
    } else if (!result.ok()) {
        r->failure_ = result;
        archive_set_error(a, EIO, "%s", result.detail.c_str());
        return -1;
    }
    // With an outer handle the tap gets that handle's output in readStream(), so the records
    // themselves are kept from it.
    if (!r->outer_ && r->correcting_) r->tap_.received(bytes, length);
    *data = bytes;
    return static_cast<la_ssize_t>(length);
}

la_int64_t ArchiveReader::skipOnTape(archive* a, la_int64_t request) {
    int64_t skipped = 0;
    tap_.release();
    media::TapeResult result = records_.skip(request, skipped);
    if (!result.ok()) {
        // libarchive takes no error from a skip callback: it would ask
        // again for ever.  The next read reports it.
        failure_ = result;
        archive_set_error(a, EIO, "%s", result.detail.c_str());
        return 0;
    }
    // The tap is told of bytes it did not see, so that its count still agrees with the header
    // positions correct() asks for. Fewer bytes than requested may be skipped; libarchive reads
    // the remainder.
    tap_.skipped(skipped);
    return skipped;
}

la_int64_t ArchiveReader::skipRecords(archive* a, void* self, la_int64_t request) {
    return static_cast<ArchiveReader*>(self)->skipOnTape(a, request);
}

la_ssize_t ArchiveReader::readStream(archive* a, void* self, const void** data) {
    auto* r = static_cast<ArchiveReader*>(self);
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    r->tap_.release();
    int rc = archive_read_data_block(r->outer_.get(), &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return 0;
    // A warning still comes with data, so only worse results end the stream. The medium's reason
    // is given first, then libarchive's.
    if (rc < ARCHIVE_WARN) {
        const char* why = archive_error_string(r->outer_.get());
        archive_set_error(a, EIO, "%s", !r->failure_.ok() ? r->failure_.detail.c_str() : why ? why : "read error");
        return -1;
    }
    if (r->correcting_) r->tap_.received(block, size);
    *data = block;
    return static_cast<la_ssize_t>(size);
}

la_int64_t ArchiveReader::skipStream(archive* a, void* self, la_int64_t request) {
    auto* r = static_cast<ArchiveReader*>(self);
    // Uncompressed, the records are the stream, and what the outer layer
    // read it has handed on whole: the tape can pass over the rest.
    if (r->compressed()) return 0;
    return r->skipOnTape(a, request);
}

int ArchiveReader::nextHeader(archive_entry** entry) {
    int rc = archive_read_next_header(tar_.get(), entry);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return rc;
    if (correcting_)
        correct(*entry);
    else
        facts_.exactTimes = facts_.origin.ours || archive_entry_mtime_nsec(*entry) != 0;
    return rc;
}

void ArchiveReader::correct(archive_entry* entry) {
    HeaderChain& chain = chain_;
    // Where the tap holds no headers for this position, the entry stays as libarchive made it.
    if (!tap_.chainAt(archive_read_header_position(tar_.get()), chain)) {
        facts_.exactTimes = facts_.origin.ours || archive_entry_mtime_nsec(entry) != 0;
        return;
    }
    if (const std::string* comment = findRecord(chain.global, "comment")) {
        ArchiveOrigin origin;
        // A comment that is not ours leaves the origin found earlier in force.
        if (parseOriginComment(*comment, origin)) facts_.origin = origin;
    }
    bool xattrs = false;
    for (const PaxRecord& r : chain.extended) {
        PaxTime t;
        // A time that cannot be parsed leaves libarchive's value in the entry.
        if (isTimeKey(r.key) && parsePaxTime(r.value, t)) setEntryTime(entry, r.key, t);
        xattrs = xattrs || isXattrRecord(r.key);
    }
    // The presence of an mtime record is enough here, even when its time falls on a whole second.
    facts_.exactTimes = facts_.origin.ours || findRecord(chain.extended, "mtime");
    if (xattrs) {
        // Cleared first, or attributes libarchive had already read would be listed twice. Without
        // attribute records the entry's own list is left alone.
        archive_entry_xattr_clear(entry);
        for (const auto& [name, value] : xattrsOf(chain.extended))
            archive_entry_xattr_add_entry(entry, name.c_str(), value.data(), value.size());
    }
}

// libarchive counts the plain input as a filter of its own, so more than one means real
// compression.
bool ArchiveReader::compressed() const { return outer_ && archive_filter_count(outer_.get()) > 1; }

TapePlace ArchiveReader::headerPlace() {
    if (compressed()) return TapePlace{records_.volume(), records_.fileNumber(), -1, -1};
    return records_.placeOf(archive_read_header_position(tar_.get()));
}

std::vector<std::string> ArchiveReader::takeBadRecords() {
    std::vector<std::string> out;
    // The swap empties the member, so each bad record is given out once.
    out.swap(badRecords_);
    return out;
}

void ArchiveReader::close() {
    // tar_ goes first, because its callbacks may read from outer_.
    if (tar_) archive_read_close(tar_.get());
    tar_.reset();
    if (outer_) archive_read_close(outer_.get());
    outer_.reset();
}

}  // namespace kit::tar
