// The four operations of TAR.EXE over one opened tape.
#pragma once

#include "kit/tar/command_line.h"
#include "kit/tar/output/report.h"
#include "kit/tar/selection.h"
#include "kit/media/tape_medium.h"
#include "kit/opener/tape_open.h"

namespace kit::tar {

class VolumeChanger;
struct TapePlace;

struct TarRun {
    const TarOptions& options;
    media::TapeMedium& tape;  // the first volume
    const Selection& selection;
    Report& report;
    VolumeChanger* volumes = nullptr;  // where the other volumes come from
    // What the tape was opened from, $TAPE as a host path; without it the
    // process's environment is read and the tape asked for its path.
    const media::TapeEnvironment* env = nullptr;
};

// Each reports what it did and what went wrong through run.report.
void createArchive(TarRun& run);
void listArchives(TarRun& run);
void compareArchives(TarRun& run);
void extractArchives(TarRun& run);

// With -v, or -E for a directory, the line naming a member or file
// processed: where its headers lie first with -R, then its name as shown,
// a '/' after a directory's.
void sayProcessed(TarRun& run, const TapePlace& place, const std::string& shown, bool isDir);
// Whether the options ask for that line, before its name is made.
bool saysProcessed(const TarOptions& options, bool isDir);

// Set by SIGINT, SIGTERM or SIGHUP: the operation stops at the next member
// and leaves the tape readable.
bool interrupted();
void watchInterrupts();

}  // namespace kit::tar
