// TAR.EXE: one operation per run on the virtual tape or the drive TAPE names.
#include <sys/resource.h>
#include <unistd.h>

#include <archive.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kit/common/printable.h"
#include "kit/opener/kit_start.h"
#include "kit/opener/tape_open.h"
#include "kit/tar/command_line.h"
#include "kit/tar/disk/names.h"
#include "kit/tar/operations.h"
#include "kit/tar/output/pager.h"
#include "kit/tar/records/tape_volumes.h"
#include "kit/tar/utf8_names.h"
#include "kovranex_version.h"

namespace {

// A deep tree keeps one descriptor open for every level.
void raiseDescriptorLimit() {
    // The soft limit may be raised as far as the hard one without privilege. A failure is ignored
    // and the run goes on with the limit it has.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void printVersion() {
    std::printf("TAR.EXE (KOVRANEX) %s: POSIX pax archives on tape, %s\n", kovranex::kVersion,
                archive_version_string());
}

// What every operation of the program is set up with: names in UTF-8,
// room for a deep tree's descriptors, the stop on a signal, and standard
// output gathered into large writes when it is no terminal.
void prepareProcess() {
    kit::tar::useUtf8Names();
    raiseDescriptorLimit();
    kit::tar::watchInterrupts();
    static char outBuffer[1 << 16];
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
}

void runOperation(kit::tar::TarRun& run) {
    switch (run.options.operation) {
    case kit::tar::Operation::Create: kit::tar::createArchive(run); break;
    case kit::tar::Operation::List: kit::tar::listArchives(run); break;
    case kit::tar::Operation::Compare: kit::tar::compareArchives(run); break;
    case kit::tar::Operation::Extract: kit::tar::extractArchives(run); break;
    case kit::tar::Operation::Verify: kit::tar::verifyTape(run); break;
    default: break;
    }
}

// The operation on the tape TAPE names, opened for it and closed after,
// with the further volumes had as the user answers.
void runOnTape(const kit::tar::TarOptions& options, const kit::tar::Selection& selection, kit::tar::Report& report,
               const kit::media::TapeEnvironment& env) {
    const bool writing = options.operation == kit::tar::Operation::Create;
    const kit::media::TapeAccess access = writing ? kit::media::TapeAccess::ReadWrite : kit::media::TapeAccess::Read;
    kit::media::OpenedTape tape;
    if (kit::media::TapeResult r = kit::opener::openTape(env, access, tape); !r.ok()) {
        report.fatal(r.detail);
        return;
    }
    for (const std::string& notice : tape.notices) report.note("note: " + notice);
    kit::tar::TapeVolumes volumes(env, *tape.medium, access, report, kit::tar::terminalQuestions());
    kit::tar::TarRun run{options, *tape.medium, selection, report, env, &volumes};
    runOperation(run);
    if (!writing && !report.failed())
        for (const std::string& word : selection.notFound()) report.skipped(word, "not found on the tape");
    if (kit::media::TapeResult r = volumes.closeAll(); !r.ok()) report.fatal(r.detail);
    if (kit::media::TapeResult r = tape.medium->close(); !r.ok())
        report.fatal(r.detail);
    else if (!r.note.empty())
        report.note("note: " + r.note);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    kit::tar::TarOptions options;
    std::string why;
    if (!kit::tar::parseTarCommand(words, options, why)) {
        std::fprintf(stderr, "TAR.EXE: %s\n", kit::printable(why).c_str());
        return kit::tar::kExitFatal;
    }
    if (options.operation == kit::tar::Operation::Help) {
        std::fputs(kit::tar::tarUsage().c_str(), stdout);
        return kit::tar::kExitDone;
    }
    if (options.operation == kit::tar::Operation::Version) {
        printVersion();
        return kit::tar::kExitDone;
    }
    prepareProcess();
    const kit::opener::KitStart start = kit::opener::startKitProgram();
    kit::tar::Progress progress(stderr, isatty(STDERR_FILENO) != 0);
    // A listing on a terminal is paged when it is longer than the screen.
    const bool listing =
        options.operation == kit::tar::Operation::List || options.operation == kit::tar::Operation::Find;
    std::optional<kit::tar::Pager> pager;
    if (listing && isatty(STDOUT_FILENO)) pager.emplace(progress);
    kit::tar::Report report(pager ? pager->output() : stdout, pager ? pager->errors() : stderr, progress);
    for (const std::string& bad : start.mapErrors) report.note(bad);
    kit::tar::Selection selection;
    if (!selection.load(options, report)) return report.exitStatus();
    if (options.operation == kit::tar::Operation::Find)
        kit::tar::findCopies(options, selection, report);  // from the tape directories alone: no tape
    else
        runOnTape(options, selection, report, start.env);
    progress.clear();
    if (pager) pager->finish();
    std::fflush(stdout);
    return report.exitStatus();
}
