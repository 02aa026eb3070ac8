// The operations of TAR.EXE: the four over one opened tape, the verify of
// a tape against its tape directory, and the find that reads no tape.
#pragma once

#include "kit/media/tape_environment.h"
#include "kit/media/tape_medium.h"
#include "kit/tar/command_line.h"
#include "kit/tar/output/interrupts.h"
#include "kit/tar/output/report.h"
#include "kit/tar/selection.h"

namespace kit::tar {

class VolumeChanger;
struct TapePlace;

struct TarRun {
    const TarOptions& options;
    media::TapeMedium& tape;  // the first volume
    const Selection& selection;
    Report& report;
    // What the tape was opened from, $TAPE as a host path, and where the
    // state of the kit's own records is kept.
    const media::TapeEnvironment& env;
    VolumeChanger* volumes = nullptr;  // where the other volumes come from
};

// Each reports what it did and what went wrong through run.report.
void createArchive(TarRun& run);
void listArchives(TarRun& run);
void compareArchives(TarRun& run);
void extractArchives(TarRun& run);
void verifyTape(TarRun& run);
void findCopies(const TarOptions& options, const Selection& selection, Report& report);

// With -v, or -E for a directory, the line naming a member or file
// processed: where its headers lie first with -R, then its name as shown,
// a '/' after a directory's.
void sayProcessed(TarRun& run, const TapePlace& place, const std::string& shown, bool isDir);
// Whether the options ask for that line, before its name is made.
bool asksProcessedLine(const TarOptions& options, bool isDir);

}  // namespace kit::tar
