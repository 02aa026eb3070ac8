// TAR.EXE's operations run in this process on a medium the test made (a
// drive double, a remote drive): the words parsed, the names selected, a
// create or an extract run in cwd; the exit status.  With ask, the other
// volumes are had as TAR.EXE has them on a terminal, ask answering its
// questions.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "operations.h"
#include "progress.h"
#include "report.h"
#include "selection.h"
#include "tape_medium.h"
#include "tape_volumes.h"

namespace kittest {

inline int runTarInProcess(kit::TapeMedium& tape, const std::vector<std::string>& words, const std::string& cwd,
                           tar::TapeVolumes::Ask ask = {}) {
    tar::TarOptions options;
    std::string why;
    EXPECT_TRUE(tar::parseTarCommand(words, options, why)) << why;
    std::FILE* sink = std::fopen("/dev/null", "w");
    tar::Progress progress(sink, false);
    tar::Report report(sink, sink, progress);
    tar::Selection selection;
    EXPECT_TRUE(selection.load(options, report));
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    kit::TapeEnvironment env;
    kit::TapeStatus status;
    if (tape.status(status).ok()) env.tape = status.device;
    bool writing = options.operation == tar::Operation::Create;
    tar::TapeVolumes volumes(env, tape, writing ? kit::TapeAccess::ReadWrite : kit::TapeAccess::Read, report, ask);
    tar::TarRun run{options, tape, selection, report};
    if (ask) {
        run.volumes = &volumes;
        run.env = &env;
    }
    if (options.operation == tar::Operation::Create) tar::createArchive(run);
    if (options.operation == tar::Operation::Extract) tar::extractArchives(run);
    EXPECT_EQ(chdir(here), 0);
    std::fclose(sink);
    return report.exitStatus();
}

}  // namespace kittest
