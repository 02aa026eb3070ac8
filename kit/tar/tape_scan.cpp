// The loop over tape files and members shared by -t, -d and -x.
#include "kit/tar/tape_scan.h"

#include "kit/tar/records/archive_stream.h"

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

const char* memberName(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (!name) name = archive_entry_pathname_utf8(entry);
    return name ? name : "";
}

std::string placeText(const TapePlace& place) {
    std::string text = place.volume > 1 ? "volume " + std::to_string(place.volume) + " file " : "file ";
    text += std::to_string(place.file);
    if (place.record < 0 && place.offset < 0) return text + " (compressed): ";
    if (place.record < 0) return text + ": ";
    return text + " record " + std::to_string(place.record) + " offset " + std::to_string(place.offset) + ": ";
}

namespace {

// The notes of what nextFile() passed over, for the user.
void reportPassed(RecordReader& records, Report& report) {
    for (const std::string& note : records.takeNotes()) report.note(note);
}

bool isDirectory(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFDIR; }

void reportBadRecords(ArchiveReader& reader, Report& report) {
    for (const std::string& bad : reader.takeBadRecords())
        report.skipped("tape", bad + "; the members read from it may be damaged");
}

}  // namespace

bool scanArchive(TarRun& run, RecordReader& records, MemberHandler& handler, ScanObserver* observer,
                 const PassOver& passOver) {
    const int volume = records.volume();
    const long file = records.fileNumber();
    const std::string where = tapeFileText(volume, file);
    ArchiveReader reader(records);
    std::string why;
    if (!reader.open(why)) {
        if (reader.mediumFailure().ok())
            run.report.fatal(where + " does not hold a tar archive (" + why + ")");
        else
            run.report.fatal(where + ": " + reader.mediumFailure().detail);
        return false;
    }
    handler.beginArchive(volume, file);
    Progress& progress = run.report.progress();
    // From the tape file's start: its first record, read to find the
    // tape file, is tape read too.
    int64_t counted = 0;
    bool first = true;
    SplitName name;
    for (;;) {
        if (interrupted()) {
            run.report.fatal("interrupted");
            return false;
        }
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(reader.get(), &entry);
        reportBadRecords(reader, run.report);
        if (records.streamBytes() > counted) progress.bytes(static_cast<uint64_t>(records.streamBytes() - counted));
        counted = records.streamBytes();
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) {
            const media::TapeResult& medium = reader.mediumFailure();
            const char* lib = archive_error_string(reader.get());
            std::string what = !medium.ok() ? medium.detail : lib ? lib : "cannot read the archive";
            if (medium.ok() && first)
                run.report.fatal(where + " does not hold a tar archive (" + what + ")");
            else
                run.report.fatal(where + ": " + what);
            return false;
        }
        if (rc == ARCHIVE_WARN) {
            const char* lib = archive_error_string(reader.get());
            run.report.note(printable(memberName(entry)) + ": " + (lib ? lib : "warning"));
        }
        first = false;
        // Every member read has its place, taken in tape order.
        TapePlace place = reader.headerPlace();
        if (observer) observer->member(entry, place);
        const char* stored = memberName(entry);
        if (!run.selection.mayTake(stored)) continue;
        splitName(stored, name);
        if (!run.selection.selects(name, isDirectory(entry))) continue;
        if (passOver && passOver(place, stored)) continue;
        handler.member(reader.get(), entry, name, place);
        if (!reader.mediumFailure().ok()) {
            run.report.fatal(tapeFileText(records.volume(), records.fileNumber()) + ": " +
                             reader.mediumFailure().detail);
            return false;
        }
        if (run.report.failed()) return false;
    }
    bool compressed = reader.compressed();
    reader.close();
    if (observer) {
        // Its records counted to the mark.
        if (media::TapeResult r = records.endFile(); !r.ok()) {
            run.report.fatal(tapeFileText(records.volume(), records.fileNumber()) + ": " + r.detail);
            return false;
        }
        for (const TapeFileSeen& seen : records.takeFilesSeen()) observer->tapeFile(seen, compressed);
    }
    return true;
}

bool scanFiles(TarRun& run, RecordReader& records, MemberHandler& handler, ScanObserver* observer, long& archives) {
    for (;;) {
        bool found = false;
        media::TapeResult r = records.nextFile(found);
        reportPassed(records, run.report);
        if (r.condition == media::TapeCondition::BadRecord) {
            run.report.skipped("tape", r.detail + "; the members read from it may be damaged");
        } else if (!r.ok()) {
            run.report.fatal(r.detail);
            return false;
        }
        if (!found) return true;
        ++archives;
        if (!scanArchive(run, records, handler, observer)) return false;
    }
}

bool scanTape(TarRun& run, MemberHandler& handler, ScanObserver* observer) {
    Progress& progress = run.report.progress();
    if (progress.shown()) {
        // The tape's length, for the share done; only worth asking on a terminal.
        media::TapeStatus status;
        if (run.tape.status(status).ok() && status.bytesUsed) progress.setTotal(*status.bytesUsed);
    }
    RecordReader records(run.tape, run.options.recordSize(), run.volumes);
    records.countEverything(observer != nullptr);
    if (media::TapeResult r = records.rewind(); !r.ok()) {
        run.report.fatal(r.detail);
        return false;
    }
    long archives = 0;
    bool whole = scanFiles(run, records, handler, observer, archives);
    if (media::TapeResult r = records.restoreMode(); !r.ok())
        run.report.skipped("tape", "its block mode cannot be set back: " + r.detail);
    if (!whole) return false;
    if (archives == 0) run.report.note("the tape holds no archive");
    return true;
}

bool asksProcessedLine(const TarOptions& options, bool isDir) {
    return options.verbose || (options.directories && isDir);
}

void sayProcessed(TarRun& run, const TapePlace& place, const std::string& shown, bool isDir) {
    if (!asksProcessedLine(run.options, isDir)) return;
    run.report.line((run.options.recordNumbers ? placeText(place) : "") + shown + (isDir ? "/" : ""));
}

}  // namespace kit::tar
