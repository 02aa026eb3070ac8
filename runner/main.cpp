// kovranex-run: runs a .CMD script written by the shell, without the shell.
#include <getopt.h>

#include <cstdio>
#include <iostream>

#include "kovranex_version.h"
#include "script_runner.h"

namespace {

// Turns the command line into RunOptions and hands one script name to runScriptFile, whose result
// becomes the exit status. --help and --version print and return 0 as soon as they are met, so
// later options are not looked at. A bad option, or a count of script names other than one, ends
// with kExitRejected before a file is opened.
const char kUsage[] =
    "Usage: kovranex-run [-k] [-n] SCRIPT.CMD\n"
    "Runs a .CMD script written by kovranex: ECHO OFF, drive changes, CHDIR,\n"
    "ERASE and the kit program lines.  The whole script is checked first; a\n"
    "line that cannot be carried out stops it before anything runs.\n"
    "\n"
    "  -k, --keep-going  go on after a failed line; fail at the end\n"
    "  -n, --dry-run     show what would run, with each argument quoted and the\n"
    "                    directory it runs in; run and change nothing\n"
    "      --help        show this help\n"
    "      --version     show the version\n"
    "\n"
    "Drive letters follow the kovranex drive map (K: is the kit beside this\n"
    "program).  Exit status: 0 when every line succeeded, 2 for a rejected\n"
    "script, else the failing program's code (127: it could not start,\n"
    "128+N: killed by signal N), 1 for a failed CHDIR or ERASE.\n";

}  // namespace

int main(int argc, char** argv) {
    // Options without a short form are numbered from 256, above the range of a character, so they
    // cannot collide with 'k', 'n' or the '?' that getopt_long gives for a bad option.
    enum { kHelp = 256, kVersion };
    const option longOptions[] = {
        {"keep-going", no_argument, nullptr, 'k'},
        {"dry-run", no_argument, nullptr, 'n'},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    runner::RunOptions options;
    int c;
    while ((c = getopt_long(argc, argv, "kn", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'k': options.keepGoing = true; break;
        case 'n': options.dryRun = true; break;
        case kHelp: std::fputs(kUsage, stdout); return 0;
        case kVersion: std::printf("kovranex-run %s\n", kovranex::kVersion); return 0;
        default: std::fputs("Try 'kovranex-run --help'.\n", stderr); return runner::kExitRejected;
        }
    }
    // optind is now the index of the first word that is no option: with argc 4 and optind 2, two
    // names are left and the run is refused.
    if (argc - optind != 1) {
        std::fputs(argc == optind ? "kovranex-run: no script named\n" : "kovranex-run: one script at a time\n", stderr);
        std::fputs("Try 'kovranex-run --help'.\n", stderr);
        return runner::kExitRejected;
    }
    runner::Reporter reporter{std::cout, std::cerr, argv[optind]};
    int code = runner::runScriptFile(argv[optind], options, reporter);
    std::cout.flush();
    return code;
}
