// One tape file's archive read member by member, and its damage told: the
// tape file and record where it breaks off, the member it breaks off in
// or after, and that what follows is lost.
#include "kit/tar/archive_scan.h"

#include <optional>

#include "kit/common/printable.h"
#include "kit/tar/records/archive_stream.h"

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

namespace {

bool isDirectory(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFDIR; }

class ArchiveScan {
public:
    ArchiveScan(TarRun& run, RecordReader& records, MemberHandler& handler, ScanObserver* observer,
                const PassOver& passOver)
        : run_(run), records_(records), handler_(handler), observer_(observer), passOver_(passOver), reader_(records) {}

    ArchiveRead read() {
        ArchiveEnd end = readMembers();
        return {end, members_};
    }

private:
    ArchiveEnd readMembers();
    // The member whose header was just read, to the operation; an end
    // when the read cannot go on with the next one.
    std::optional<ArchiveEnd> take(archive_entry* entry);
    // The stream ended where libarchive takes the archive to end: at its
    // end blocks, or (it cannot tell) where the last member's data ends.
    ArchiveEnd atEnd();
    ArchiveEnd noArchive(const std::string& why);
    // medium: the tape failed, not the archive.
    ArchiveEnd brokenOff(const std::string& why, bool medium);
    // A failure of the tape while the archive was read.
    ArchiveEnd failed(const TapeResult& medium);
    ArchiveEnd stop(const std::string& why);
    // The tape file left for the next: its records counted for the
    // observer, or, after damage, the tape past it.
    ArchiveEnd done(ArchiveEnd end, bool compressed);
    // The member last read is known whole, or cut short: the observer
    // takes it back.
    void observeLast(bool whole);
    // Bytes of the archive libarchive has taken (its headers, and the
    // data it read or passed).
    int64_t consumed() { return archive_filter_bytes(reader_.get(), 0); }
    // Where the data of the member just read ends; -1: not known (a file
    // with holes stores less than its size).
    int64_t dataEndOf(archive_entry* entry);
    std::string where() const { return tapeFileText(records_.volume(), records_.fileNumber()); }
    void countProgress();
    void reportBadRecords();

    TarRun& run_;
    RecordReader& records_;
    MemberHandler& handler_;
    ScanObserver* observer_;
    const PassOver& passOver_;
    ArchiveReader reader_;
    SplitName name_;
    long members_ = 0;
    int64_t counted_ = 0;     // bytes of the stream counted as read
    std::string last_;        // the member last read, as stored (a message renders it)
    int64_t dataEnd_ = -1;    // where its data ends
    bool observing_ = false;  // the observer has it, and it may yet be cut short
};

void ArchiveScan::countProgress() {
    // From the tape file's start: its first record, read to find the
    // tape file, is tape read too.
    if (records_.streamBytes() > counted_)
        run_.report.progress().bytes(static_cast<uint64_t>(records_.streamBytes() - counted_));
    counted_ = records_.streamBytes();
}

void ArchiveScan::reportBadRecords() {
    for (const std::string& bad : reader_.takeBadRecords())
        run_.report.skipped("tape", bad + "; the members read from it may be damaged");
}

ArchiveEnd ArchiveScan::readMembers() {
    std::string why;
    reader_.correctEntries(observer_ || handler_.usesHeaderRecords());
    if (!reader_.open(why)) return reader_.mediumFailure().ok() ? noArchive(why) : failed(reader_.mediumFailure());
    handler_.beginArchive(records_.volume(), records_.fileNumber());
    for (;;) {
        if (interrupted()) return stop("interrupted");
        archive_entry* entry = nullptr;
        int rc = reader_.nextHeader(&entry);
        reportBadRecords();
        countProgress();
        if (rc == ARCHIVE_EOF) return atEnd();
        if (rc < ARCHIVE_WARN) {
            const TapeResult& medium = reader_.mediumFailure();
            if (!medium.ok()) return failed(medium);
            const char* lib = archive_error_string(reader_.get());
            std::string what = lib ? lib : "cannot read the archive";
            return members_ == 0 ? noArchive(what) : brokenOff(what, false);
        }
        if (rc == ARCHIVE_WARN) {
            const char* lib = archive_error_string(reader_.get());
            run_.report.note(printable(memberName(entry)) + ": " + (lib ? lib : "warning"));
        }
        // Its header came: the member before is whole.
        observeLast(true);
        if (std::optional<ArchiveEnd> end = take(entry)) return *end;
    }
}

int64_t ArchiveScan::dataEndOf(archive_entry* entry) {
    if (archive_entry_sparse_count(entry) > 0 || !archive_entry_size_is_set(entry)) return -1;
    return consumed() + (archive_entry_size(entry) + 511) / 512 * 512;
}

std::optional<ArchiveEnd> ArchiveScan::take(archive_entry* entry) {
    ++members_;
    // Every member read has its place, taken in tape order.
    TapePlace place = reader_.headerPlace();
    const char* stored = memberName(entry);
    last_ = stored;
    dataEnd_ = dataEndOf(entry);
    if (observer_) {
        observer_->member(entry, place);
        observing_ = true;
    }
    if (!run_.selection.mayTake(stored)) return {};
    splitName(stored, name_);
    if (!run_.selection.selects(name_, isDirectory(entry))) return {};
    if (passOver_ && passOver_(place, stored)) return {};
    handler_.headerFacts(reader_.facts());
    handler_.member(reader_.get(), entry, name_, place);
    if (!reader_.mediumFailure().ok()) return failed(reader_.mediumFailure());
    if (run_.report.failed()) return ArchiveEnd::Stopped;
    return {};
}

ArchiveEnd ArchiveScan::atEnd() {
    const bool endless = members_ > 0 && dataEnd_ >= 0 && consumed() == dataEnd_;
    observeLast(true);
    if (endless) return brokenOff("the archive has no end blocks", false);
    return done(ArchiveEnd::Whole, reader_.compressed());
}

ArchiveEnd ArchiveScan::noArchive(const std::string& why) {
    run_.report.skipped(where(), "holds no tar archive (" + why + "); it is passed over");
    return done(ArchiveEnd::Damaged, false);
}

ArchiveEnd ArchiveScan::failed(const TapeResult& medium) {
    // A volume that cannot be had ends the run: it is no damage.
    if (medium.condition == TapeCondition::NoTape) return stop(where() + ": " + medium.detail);
    return brokenOff(medium.detail, true);
}

ArchiveEnd ArchiveScan::brokenOff(const std::string& why, bool medium) {
    const bool compressed = reader_.compressed();
    const bool inData = members_ > 0 && (dataEnd_ < 0 || consumed() < dataEnd_);
    observeLast(!inData);
    // Where the tape failed or the stream ended, else where libarchive
    // found the archive wanting.
    const bool atStreamEnd = medium || compressed || records_.streamEnded();
    TapePlace at = records_.placeOf(atStreamEnd ? records_.streamBytes() : consumed());
    std::string lost = members_ == 0 ? "before its first member"
                       : inData      ? "in " + last_ + ": it and what follows it are lost"
                                     : "after " + last_ + ": what follows it is lost";
    std::string record = at.record >= 0 ? " at record " + std::to_string(at.record) : "";
    run_.report.skipped(tapeFileText(at.volume, at.file), why + "; the archive breaks off" + record + ", " + lost);
    return done(ArchiveEnd::Damaged, compressed);
}

ArchiveEnd ArchiveScan::stop(const std::string& why) {
    run_.report.fatal(why);
    return ArchiveEnd::Stopped;
}

ArchiveEnd ArchiveScan::done(ArchiveEnd end, bool compressed) {
    reader_.close();
    if (!observer_ && end == ArchiveEnd::Whole) return end;
    if (TapeResult r = records_.endFile(); !r.ok())
        return stop(where() + ": " + (end == ArchiveEnd::Damaged ? "the read cannot go on past it: " : "") + r.detail);
    if (observer_)
        for (const TapeFileSeen& seen : records_.takeFilesSeen()) observer_->tapeFile(seen, compressed);
    return end;
}

void ArchiveScan::observeLast(bool whole) {
    if (!observing_) return;
    if (!whole) observer_->lastMemberCut();
    observing_ = false;
}

}  // namespace

ArchiveRead readArchive(TarRun& run, RecordReader& records, MemberHandler& handler, ScanObserver* observer,
                        const PassOver& passOver) {
    ArchiveScan scan(run, records, handler, observer, passOver);
    return scan.read();
}

}  // namespace kit::tar
