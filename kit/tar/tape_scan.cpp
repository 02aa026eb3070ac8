// The loop over tape files and members shared by -t, -d and -x.
#include "tape_scan.h"

#include "archive_stream.h"

namespace tar {

using kit::TapeCondition;
using kit::TapeResult;

const char* memberName(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (!name) name = archive_entry_pathname_utf8(entry);
    return name ? name : "";
}

std::string placeText(const TapePlace& place) {
    std::string text = "file " + std::to_string(place.file);
    if (place.record < 0 && place.offset < 0) return text + " (compressed): ";
    if (place.record < 0) return text + ": ";
    return text + " record " + std::to_string(place.record) + " offset " + std::to_string(place.offset) + ": ";
}

namespace {

bool isDirectory(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFDIR; }

void reportBadRecords(ArchiveReader& reader, Report& report) {
    for (const std::string& bad : reader.takeBadRecords())
        report.skipped("tape", bad + "; the members read from it may be damaged");
}

// One tape file's archive; false when the run cannot go on.
bool scanArchive(TarRun& run, TapeRecords& records, MemberHandler& handler) {
    long file = records.fileNumber();
    ArchiveReader reader(records);
    std::string why;
    if (!reader.open(why)) {
        if (reader.mediumFailure().ok())
            run.report.fatal("tape file " + std::to_string(file) + " does not hold a tar archive (" + why + ")");
        else
            run.report.fatal("tape file " + std::to_string(file) + ": " + reader.mediumFailure().detail);
        return false;
    }
    handler.beginArchive(file);
    Progress& progress = run.report.progress();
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
        progress.bytes(static_cast<uint64_t>(records.streamBytes() - counted));
        counted = records.streamBytes();
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) {
            const TapeResult& medium = reader.mediumFailure();
            const char* lib = archive_error_string(reader.get());
            std::string what = !medium.ok() ? medium.detail : lib ? lib : "cannot read the archive";
            if (medium.ok() && first)
                run.report.fatal("tape file " + std::to_string(file) + " does not hold a tar archive (" + what + ")");
            else
                run.report.fatal("tape file " + std::to_string(file) + ": " + what);
            return false;
        }
        if (rc == ARCHIVE_WARN) {
            const char* lib = archive_error_string(reader.get());
            run.report.note(printable(memberName(entry)) + ": " + (lib ? lib : "warning"));
        }
        first = false;
        // Every member read has its place, taken in tape order.
        TapePlace place = reader.headerPlace();
        splitName(memberName(entry), name);
        if (!run.selection.selects(name, isDirectory(entry))) continue;
        handler.member(reader.get(), entry, name, place);
        if (!reader.mediumFailure().ok()) {
            run.report.fatal("tape file " + std::to_string(file) + ": " + reader.mediumFailure().detail);
            return false;
        }
        if (run.report.failed()) return false;
    }
    reader.close();
    return true;
}

}  // namespace

void scanTape(TarRun& run, MemberHandler& handler) {
    Progress& progress = run.report.progress();
    if (progress.shown()) {
        // The tape's length, for the share done; only worth asking on a terminal.
        kit::TapeStatus status;
        if (run.tape.status(status).ok() && status.bytesUsed) progress.setTotal(*status.bytesUsed);
    }
    TapeRecords records(run.tape, run.options.recordSize());
    if (TapeResult r = records.rewind(); !r.ok()) {
        run.report.fatal(r.detail);
        return;
    }
    long archives = 0;
    for (;;) {
        bool found = false;
        TapeResult r = records.nextFile(found);
        if (r.condition == TapeCondition::BadRecord) {
            run.report.skipped("tape", r.detail + "; the members read from it may be damaged");
        } else if (!r.ok()) {
            run.report.fatal(r.detail);
            return;
        }
        if (!found) break;
        ++archives;
        if (!scanArchive(run, records, handler)) return;
    }
    if (archives == 0) run.report.note("the tape holds no archive");
}

}  // namespace tar
