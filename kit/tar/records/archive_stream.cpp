// The libarchive callbacks over the record writer and reader, and the format settings: pax,
// plain ustar headers unless a member needs more, extended attributes
// under the keywords GNU tar knows.
#include "kit/tar/records/archive_stream.h"

#include <cerrno>
#include <cstring>

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

void ArchiveFree::operator()(archive* a) const { archive_free(a); }

namespace {

media::TapeResult formatError(archive* a, const char* what) {
    const char* why = archive_error_string(a);
    return media::TapeResult::fail(media::TapeCondition::Invalid,
                                   std::string(what) + ": " + (why ? why : "libarchive failed"));
}

}  // namespace

media::TapeResult ArchiveWriter::open(const WriteFormat& format, std::string& error) {
    if (media::TapeResult r = records_.beginAppend(); !r.ok()) return r;
    a_.reset(archive_write_new());
    archive* a = a_.get();
    recordSize_ = format.recordSize;
    compressed_ = format.compress;
    int rc = format.accessTimes ? archive_write_set_format_pax(a) : archive_write_set_format_pax_restricted(a);
    if (rc == ARCHIVE_OK) rc = archive_write_set_option(a, "pax", "xattrheader", "SCHILY");
    if (rc == ARCHIVE_OK && format.compress) rc = archive_write_add_filter_gzip(a);
    if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_per_block(a, static_cast<int>(recordSize_));
    if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_in_last_block(a, 0);
    if (rc == ARCHIVE_OK) rc = archive_write_open2(a, this, nullptr, writeRecord, nullptr, nullptr);
    if (rc != ARCHIVE_OK) {
        if (!failure_.ok()) return failure_;
        media::TapeResult r = formatError(a, "cannot start the archive");
        error = r.detail;
        return r;
    }
    return {};
}

la_ssize_t ArchiveWriter::writeRecord(archive* a, void* self, const void* data, size_t size) {
    auto* w = static_cast<ArchiveWriter*>(self);
    const auto* bytes = static_cast<const uint8_t*>(data);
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
    return static_cast<la_ssize_t>(size);
}

TapePlace ArchiveWriter::nextPlace() {
    if (compressed_) return TapePlace{records_.volume(), records_.fileNumber(), -1, -1};
    return records_.placeOf(archive_filter_bytes(a_.get(), 0));
}

void ArchiveWriter::dataBegins(archive_entry* entry) {
    const la_int64_t size = archive_entry_size(entry);
    // Only the data of a plain file is counted as GNU tar counts it.
    if (compressed_ || size <= 0 || archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) ||
        archive_entry_sparse_count(entry) > 0)
        return;
    const char* name = archive_entry_pathname(entry);
    records_.memberData(name ? name : "", archive_filter_bytes(a_.get(), 0), size);
}

media::TapeResult ArchiveWriter::close(std::string& error) {
    if (archive_write_close(a_.get()) != ARCHIVE_OK) {
        if (!failure_.ok()) return failure_;
        media::TapeResult r = formatError(a_.get(), "cannot end the archive");
        error = r.detail;
        return r;
    }
    return records_.endArchive();
}

bool ArchiveReader::open(std::string& error, bool fromPlace) {
    a_.reset(archive_read_new());
    archive* a = a_.get();
    archive_read_support_format_tar(a);
    if (fromPlace)
        archive_read_support_filter_none(a);
    else
        archive_read_support_filter_all(a);
    archive_read_set_read_callback(a, readRecord);
    archive_read_set_skip_callback(a, skipRecords);
    archive_read_set_callback_data(a, this);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        const char* why = archive_error_string(a);
        error = why ? why : "cannot read the archive";
        return false;
    }
    return true;
}

la_ssize_t ArchiveReader::readRecord(archive* a, void* self, const void** data) {
    auto* r = static_cast<ArchiveReader*>(self);
    if (!r->failure_.ok()) {
        archive_set_error(a, EIO, "%s", r->failure_.detail.c_str());
        return -1;
    }
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    media::TapeResult result = r->records_.read(bytes, length);
    if (result.condition == media::TapeCondition::BadRecord) {
        r->badRecords_.push_back(result.detail);
    } else if (!result.ok()) {
        r->failure_ = result;
        archive_set_error(a, EIO, "%s", result.detail.c_str());
        return -1;
    }
    *data = bytes;
    return static_cast<la_ssize_t>(length);
}

la_int64_t ArchiveReader::skipRecords(archive* a, void* self, la_int64_t request) {
    auto* r = static_cast<ArchiveReader*>(self);
    int64_t skipped = 0;
    media::TapeResult result = r->records_.skip(request, skipped);
    if (!result.ok()) {
        // libarchive takes no error from a skip callback: it would ask
        // again for ever.  The next read reports it.
        r->failure_ = result;
        archive_set_error(a, EIO, "%s", result.detail.c_str());
        return 0;
    }
    return skipped;
}

bool ArchiveReader::compressed() const { return archive_filter_count(a_.get()) > 1; }

TapePlace ArchiveReader::headerPlace() {
    if (compressed()) return TapePlace{records_.volume(), records_.fileNumber(), -1, -1};
    return records_.placeOf(archive_read_header_position(a_.get()));
}

std::vector<std::string> ArchiveReader::takeBadRecords() {
    std::vector<std::string> out;
    out.swap(badRecords_);
    return out;
}

void ArchiveReader::close() {
    if (a_) archive_read_close(a_.get());
    a_.reset();
}

}  // namespace kit::tar
