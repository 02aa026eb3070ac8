// TAR.EXE: one operation per run on the virtual tape or the drive TAPE names.
#include <sys/resource.h>
#include <unistd.h>

#include <archive.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "kovranex_version.h"
#include "operations.h"
#include "platform/drive_model.h"
#include "tape_open.h"
#include "tape_volumes.h"
#include "utf8_names.h"

namespace {

// TAPE may name the image as the menus name files, e.g. "C:\BACKUP.TAP".
std::string hostName(const std::string& name) {
    // Only a colon in second place marks a drive letter, so "host:tape" comes back unchanged.
    if (name.size() < 2 || name[1] != ':') return name;
    std::string host;
    // A name that cannot be translated is used as given, and opening it then reports any trouble.
    return platform::drives().translate(name, host) == 0 ? host : name;
}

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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    tar::TarOptions options;
    std::string why;
    if (!tar::parseTarCommand(words, options, why)) {
        std::fprintf(stderr, "TAR.EXE: %s\n", why.c_str());
        return tar::kExitFatal;
    }
    // Help and version are answered before the locale, the drives or the tape are touched, so they
    // work without a tape.
    if (options.operation == tar::Operation::Help) {
        std::fputs(tar::tarUsage().c_str(), stdout);
        return tar::kExitDone;
    }
    if (options.operation == tar::Operation::Version) {
        printVersion();
        return tar::kExitDone;
    }
    // setlocale() is not safe beside other threads, so this comes early, and before the tape is
    // opened and member names are converted.
    tar::useUtf8Names();
    raiseDescriptorLimit();
    tar::watchInterrupts();
    // Static because stdout still uses the buffer when it is flushed at exit, after main's locals
    // are gone. setvbuf() must also come before the first output to the stream.
    static char outBuffer[1 << 16];
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    platform::drives() = platform::DriveModel::fromEnvironment(platform::programDirectory());

    tar::Progress progress(stderr, isatty(STDERR_FILENO) != 0);
    tar::Report report(stdout, stderr, progress);
    for (const std::string& bad : platform::drives().mapErrors()) report.note(bad);
    tar::Selection selection;
    if (!selection.load(options, report)) return report.exitStatus();

    kit::TapeEnvironment env = kit::TapeEnvironment::fromProcess();
    // Translated before openTape() and before TapeVolumes gets env, because the names of later
    // images are built from this one.
    env.tape = hostName(env.tape);
    kit::OpenedTape tape;
    // Create alone opens the tape for writing; the same access is given to the later volumes.
    bool writing = options.operation == tar::Operation::Create;
    if (kit::TapeResult r = kit::openTape(env, writing ? kit::TapeAccess::ReadWrite : kit::TapeAccess::Read, tape);
        !r.ok()) {
        report.fatal(r.detail);
        return report.exitStatus();
    }
    for (const std::string& notice : tape.notices) report.note("note: " + notice);

    // Holds references to the first medium and the report, so it is declared after both and
    // destroyed before them.
    tar::TapeVolumes volumes(env, *tape.medium, writing ? kit::TapeAccess::ReadWrite : kit::TapeAccess::Read, report,
                             tar::terminalQuestions());
    tar::TarRun run{options, *tape.medium, selection, report, &volumes, &env};
    switch (options.operation) {
    case tar::Operation::Create: tar::createArchive(run); break;
    case tar::Operation::List: tar::listArchives(run); break;
    case tar::Operation::Compare: tar::compareArchives(run); break;
    case tar::Operation::Extract: tar::extractArchives(run); break;
    default: break;
    }
    // After a failure part of the tape may be unread, and a word without a match would prove
    // nothing.
    if (!writing && !report.failed())
        for (const std::string& word : selection.notFound()) report.skipped(word, "not found on the tape");
    // Both closes run whatever the first gives. Their failures must be in the report before
    // exitStatus() is read below.
    if (kit::TapeResult r = volumes.closeAll(); !r.ok()) report.fatal(r.detail);
    if (kit::TapeResult r = tape.medium->close(); !r.ok()) report.fatal(r.detail);
    progress.clear();
    std::fflush(stdout);
    return report.exitStatus();
}
