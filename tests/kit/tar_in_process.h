// TAR.EXE's operations run in this process on a medium the test made (a
// drive double, a remote drive): the words parsed, the names selected, the
// operation run in cwd, with the kit's state kept under cwd/.state; the
// exit status.  With ask, the other volumes are had as TAR.EXE has them on
// a terminal, ask answering its questions.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/media/tape_medium.h"
#include "kit/tar/command_line.h"
#include "kit/tar/operations.h"
#include "kit/tar/output/progress.h"
#include "kit/tar/output/report.h"
#include "kit/tar/records/tape_volumes.h"
#include "kit/tar/selection.h"

namespace kittest {

inline int runTarInProcess(kit::media::TapeMedium& tape, const std::vector<std::string>& words, const std::string& cwd,
                           kit::tar::TapeVolumes::Ask ask = {}) {
    kit::tar::TarOptions options;
    std::string why;
    EXPECT_TRUE(kit::tar::parseTarCommand(words, options, why)) << why;
    std::FILE* sink = std::fopen("/dev/null", "w");
    kit::tar::Progress progress(sink, false);
    kit::tar::Report report(sink, sink, progress);
    kit::tar::Selection selection;
    EXPECT_TRUE(selection.load(options, report));
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    kit::media::TapeEnvironment env;
    env.tape = "/dev/nst0";
    env.home = cwd;
    env.stateHome = cwd + "/.state";
    kit::media::TapeStatus status;
    if (tape.status(status).ok()) env.tape = status.device;
    bool writing = options.operation == kit::tar::Operation::Create;
    kit::tar::TapeVolumes volumes(env, tape, writing ? kit::media::TapeAccess::ReadWrite : kit::media::TapeAccess::Read,
                                  report, ask);
    kit::tar::TarRun run{options, tape, selection, report, env};
    if (ask) run.volumes = &volumes;
    if (options.operation == kit::tar::Operation::Create) kit::tar::createArchive(run);
    if (options.operation == kit::tar::Operation::List) kit::tar::listArchives(run);
    if (options.operation == kit::tar::Operation::Compare) kit::tar::compareArchives(run);
    if (options.operation == kit::tar::Operation::Extract) kit::tar::extractArchives(run);
    EXPECT_EQ(chdir(here), 0);
    std::fclose(sink);
    return report.exitStatus();
}

}  // namespace kittest
