// The loop over tape files shared by -t, -d and -x.
#include "kit/tar/tape_scan.h"

#include "kit/common/printable.h"
#include "kit/tar/archive_scan.h"

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

// Walks the tape one tape file after another, hands the members to a handler and adds up how the
// archives fared. scanTape() rewinds a reader of its own, scanFiles() starts where the caller's
// reader stands, and both run readFiles(), which alternates nextTapeFile() and readArchive() until
// no tape file is found or the run cannot go on. A damaged archive is counted and passed, and does
// not end that loop. The remaining functions make the texts that name a member and its place.
const char* memberName(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (!name) name = archive_entry_pathname_utf8(entry);
    return name ? name : "";
}

std::string placeText(const TapePlace& place) {
    std::string text = place.volume > 1 ? "volume " + std::to_string(place.volume) + " file " : "file ";
    text += std::to_string(place.file);
    // Must come before the next test, which would catch this case too: a negative offset beside a
    // negative record marks a compressed archive, a negative record alone just leaves the place at
    // the tape file.
    if (place.record < 0 && place.offset < 0) return text + " (compressed): ";
    if (place.record < 0) return text + ": ";
    return text + " record " + std::to_string(place.record) + " offset " + std::to_string(place.offset) + ": ";
}

namespace {

// What a read of tape files found.
struct Tally {
    long archives = 0;  // tape files holding data
    long readable = 0;  // of those, read whole or giving members before they broke off
    long damaged = 0;
};

bool readFiles(TarRun& run, RecordReader& records, MemberHandler& handler, ScanObserver* observer, Tally& tally) {
    for (;;) {
        bool found = false;
        if (!nextTapeFile(run, records, found)) return false;
        if (!found) return true;
        ++tally.archives;
        ArchiveRead read = readArchive(run, records, handler, observer, {});
        if (read.end == ArchiveEnd::Stopped) return false;
        if (read.end == ArchiveEnd::Damaged) ++tally.damaged;
        // An archive that broke off after three members counts as damaged and as readable, so one
        // such archive is enough to keep scanTape() from calling the whole tape unreadable.
        if (read.end == ArchiveEnd::Whole || read.members > 0) ++tally.readable;
    }
}

}  // namespace

bool nextTapeFile(TarRun& run, RecordReader& records, bool& found) {
    media::TapeResult r = records.nextFile(found);
    // Taken before the result is looked at, so what was passed over is told even when the move
    // then failed.
    for (const std::string& note : records.takeNotes()) run.report.note(note);
    // A bad record does not end the run: it is reported and the function still returns true, with
    // found as nextFile() set it.
    if (r.condition == media::TapeCondition::BadRecord) {
        run.report.skipped("tape", r.detail + "; the members read from it may be damaged");
    } else if (!r.ok()) {
        run.report.fatal(r.detail);
        return false;
    }
    return true;
}

bool scanArchive(TarRun& run, RecordReader& records, MemberHandler& handler, ScanObserver* observer,
                 const PassOver& passOver) {
    return readArchive(run, records, handler, observer, passOver).end != ArchiveEnd::Stopped;
}

bool scanFiles(TarRun& run, RecordReader& records, MemberHandler& handler, ScanObserver* observer, long& archives) {
    Tally tally;
    bool whole = readFiles(run, records, handler, observer, tally);
    // Added to the caller's count, not set, and also when the read stopped early.
    archives += tally.archives;
    return whole;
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
    records.followVolumeEnds(run.options.multiVolume);
    if (media::TapeResult r = records.rewind(); !r.ok()) {
        run.report.fatal(r.detail);
        return false;
    }
    Tally tally;
    bool whole = readFiles(run, records, handler, observer, tally);
    // Done before whole is looked at, so a read that stopped sets the mode back too; a failure
    // here is reported but leaves the result as it is.
    if (media::TapeResult r = records.restoreMode(); !r.ok())
        run.report.skipped("tape", "its block mode cannot be set back: " + r.detail);
    if (!whole) return false;
    if (tally.archives == 0) run.report.note("the tape holds no archive");
    if (tally.damaged > 0 && tally.readable == 0) {
        run.report.fatal("no tape file on the tape could be read");
        return false;
    }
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
