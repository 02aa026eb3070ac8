// The walk over a script's lines in its three modes: check, describe, run.
#include "script_runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <sstream>

#include "messages.h"
#include "platform/backend.h"
#include "platform/drive_model.h"
#include "program_line.h"

namespace runner {

namespace {

using platform::drives;

// Puts the drive model and the process's working directory back as they
// were, after a walk that only looked.
class StateGuard {
public:
    // Holds the directory by descriptor, not by path, so the way back still works if it is renamed
    // meanwhile. When open fails, cwd_ is -1 and only the drive model is restored.
    StateGuard() : saved_(drives()), cwd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~StateGuard() {
        drives() = saved_;
        if (cwd_ >= 0) {
            if (fchdir(cwd_) != 0) {
                // The directory went away; the drive model still holds.
            }
            close(cwd_);
        }
    }
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

private:
    platform::DriveModel saved_;
    int cwd_;
};

// The drive a name starts with ("X:..."), or 0.
int namedDrive(const std::string& name) {
    // Counts from 1 for A in either case, so "k:\KIT" gives 11. A name like "1:X" gives 0, the
    // same as a name without a drive.
    if (name.size() < 2 || name[1] != ':') return 0;
    char c = name[0];
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    return 0;
}

// The script file, open and share-locked for as long as it is run: the
// shell holds an exclusive lock while it writes a script, so a script half
// written is never read.
class ScriptFile {
public:
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting, so read can turn it down
    // by its type. A failed open is reported only by read, which takes the reason from errno, so
    // read has to follow before another call changes errno.
    explicit ScriptFile(const std::string& name) : fd_(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~ScriptFile() {
        if (fd_ >= 0) close(fd_);
    }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    // The whole text; an empty reason, or why it cannot be run.
    std::string read(std::string& text) {
        if (fd_ < 0) return std::string("cannot read it: ") + strerror(errno);
        struct stat st;
        if (fstat(fd_, &st) != 0) return std::string("cannot read it: ") + strerror(errno);
        if (S_ISDIR(st.st_mode)) return "cannot read it: it is a directory";
        if (!S_ISREG(st.st_mode)) return "not a regular file (a FIFO or a device); only a script file is run";
        if (st.st_size > kLargestScript)
            return "larger than any script kovranex writes (" + std::to_string(kLargestScript) + " bytes at most)";
        // The lock belongs to the open file and lasts until the destructor closes fd_. With
        // LOCK_NB a writer's lock gives a refusal at once instead of a wait.
        if (flock(fd_, LOCK_SH | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? "another program is writing it (kovranex in GENERATE .CMD FILE mode?); "
                                          "run it once that program has closed it"
                                        : std::string("cannot lock it: ") + strerror(errno);
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<size_t>(n));
                // The size was checked before the lock was held, so the limit is applied again to
                // the bytes really read.
                if (text.size() > kLargestScript) return "it grew past the largest script kovranex writes";
            } else if (n == 0) {
                return {};
            } else if (errno != EINTR) {
                return std::string("cannot read it: ") + strerror(errno);
            }
        }
    }

private:
    int fd_;
};

// True for an empty string too; a tab counts as text.
bool isBlankLine(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Check collects errors, Describe prints what each line would do, and Run does it. All three move
// the drive model's drive and directory, because later lines are resolved from there; the first
// two therefore need a StateGuard around them.
enum class Mode { Check, Describe, Run };

// One pass over the lines in one mode. Two flags end it early: stopped_ after a failed line
// without keepGoing, and misplaced_ after a drive or directory that could not be entered, whatever
// keepGoing says. The walk keeps a pointer to the reporter, which must outlive it.
class Walk {
public:
    Walk(Mode mode, const RunOptions& options, Reporter* reporter)
        : mode_(mode), keepGoing_(options.keepGoing), reporter_(reporter) {}

    // Carries out the lines until the end or a failure that stops the run.
    void lines(const std::vector<ScriptLine>& script) {
        for (const auto& line : script) {
            // Echoed before the step, so an ECHO OFF line is itself still shown unless '@' leads
            // it.
            if (mode_ == Mode::Run) echoLine(line);
            step(line);
            // Tested before stopped_, because a failed place in Run without -k sets both flags,
            // and the other message would suggest -k, which does not help here.
            if (misplaced_) {
                // The dry run's description of the line said it already.
                if (mode_ == Mode::Run)
                    say("stopped at line " + std::to_string(line.number) +
                        ": the lines after it would run in the wrong place, so none of them was run");
                return;
            }
            if (stopped_) {
                say("stopped at line " + std::to_string(line.number) +
                    "; the lines after it were not run (-k keeps going)");
                return;
            }
        }
        // Without keepGoing a failure has already returned above, so this count appears only for
        // walks that go on after failures.
        if (failures_ > 0) say(std::to_string(failures_) + (failures_ == 1 ? " line" : " lines") + " failed");
    }

    std::vector<LineError>& errors() { return errors_; }
    int exitCode() const { return firstFailure_; }

private:
    void step(const ScriptLine& line) {
        switch (line.kind) {
        case LineKind::Skip: return;
        case LineKind::EchoSwitch: return echoSwitch(line);
        case LineKind::EchoText: return echoText(line);
        case LineKind::Drive: return driveChange(line);
        case LineKind::ChangeDir: return changeDir(line);
        case LineKind::Erase: return erase(line);
        case LineKind::Program: return program(line);
        }
    }

    void echoLine(const ScriptLine& line) {
        if (!echo_ || line.silent || isBlankLine(line.text)) return;
        reporter_->out << line.text << '\n';
        reporter_->out.flush();
    }

    void echoSwitch(const ScriptLine& line) {
        if (mode_ == Mode::Describe) describe(line, std::string("echo ") + (line.echoOn ? "on" : "off"));
        // Set in every mode, so that the dry run describes a bare ECHO with the state the real run
        // would have at that line.
        echo_ = line.echoOn;
    }

    void echoText(const ScriptLine& line) {
        std::string text =
            isBlankLine(line.argument) ? std::string("ECHO is ") + (echo_ ? "on." : "off.") : line.argument;
        if (mode_ == Mode::Describe) describe(line, "print " + quoted(text));
        if (mode_ == Mode::Run) reporter_->out << text << '\n';
    }

    // A drive letter missing from the map: a check error.
    bool unmapped(const ScriptLine& line, int drive) {
        // Drive 0 means that the name has no drive letter, which is no error. Only Check records
        // the missing drive; runScriptFile starts the other modes only after a check without
        // errors.
        if (drive == 0 || drives().hasDrive(drive)) return false;
        if (mode_ == Mode::Check)
            errors_.push_back({line.number, line.text,
                               std::string("drive ") + static_cast<char>('A' + drive - 1) + ": is not mapped"});
        return true;
    }

    void driveChange(const ScriptLine& line) {
        int drive = line.drive - 'A' + 1;
        if (unmapped(line, drive)) return;
        // Changed in Check and Describe as well, since names without a drive on later lines are
        // looked up from the default drive.
        if (drives().setDefaultDrive(drive) != NO_ERROR) {
            if (mode_ == Mode::Describe)
                describe(line, std::string("drive ") + line.drive + ": cannot be used, the run would stop here");
            return failPlace(line, "drive cannot be used");
        }
        if (mode_ == Mode::Describe)
            describe(line, std::string("drive ") + line.drive + ": in " + quoted(drives().hostCurrentDir()));
    }

    void changeDir(const ScriptLine& line) {
        const std::string& dir = line.argument;
        if (dir.empty()) {
            // "CHDIR" alone would only show the directory.
            if (mode_ == Mode::Describe) describe(line, "chdir with no directory: nothing to do");
            return;
        }
        if (unmapped(line, namedDrive(dir))) return;
        std::string host;
        // The host path serves only the messages; setCurrentDir decides whether the directory can
        // be used.
        drives().translate(dir, host);
        APIRET rc = drives().setCurrentDir(dir);
        if (mode_ == Mode::Describe)
            describe(line, "chdir " + quoted(host) + (rc ? ": no such directory, the run would stop here" : ""));
        // Check passes over a failed change without an error, since a program earlier in the
        // script may create the directory during the run. Describe has just printed the failure,
        // so it only sets the flag, while Run goes through failPlace to get the message and the
        // exit code.
        if (rc && mode_ == Mode::Describe) misplaced_ = true;
        if (rc && mode_ == Mode::Run) failPlace(line, "no such directory: " + quoted(host));
    }

    void erase(const ScriptLine& line) {
        const std::string& name = line.argument;
        // The drive test has to come first, as it records Check's error. Check goes no further,
        // because whether the file will exist can depend on the lines before it.
        if (unmapped(line, namedDrive(name)) || mode_ == Mode::Check) return;
        std::string host;
        if (name.empty() || drives().translate(name, host) != NO_ERROR) {
            if (mode_ == Mode::Describe) describe(line, "erase with no file name: nothing to do");
            if (mode_ == Mode::Run) note(line, "no file name given; nothing erased");
            return;
        }
        if (mode_ == Mode::Describe) {
            bool present = access(host.c_str(), F_OK) == 0;
            describe(line, "erase " + quoted(host) + (present ? "" : ": no such file"));
            return;
        }
        if (unlink(host.c_str()) == 0) return;
        // A missing file is only noted: the run goes on and the exit code is untouched. ENOTDIR
        // belongs here because a leading part of the path is not a directory, so the file cannot
        // exist either. Other reasons, such as a lack of permission, count as a failed line.
        if (errno == ENOENT || errno == ENOTDIR)
            note(line, "file not found: " + quoted(host));
        else
            fail(line, "cannot erase " + quoted(host) + ": " + strerror(errno), kExitFailedLine);
    }

    void program(const ScriptLine& line) {
        ProgramCall call;
        APIRET rc = locateProgram(line.command, call);
        if (rc != NO_ERROR) {
            // For a command without a blank, find gives npos and substr takes the whole command.
            std::string word = line.command.substr(0, line.command.find(' '));
            if (mode_ == Mode::Check) {
                // For an unmapped drive, unmapped records its own error and returns true. For
                // other reasons it is given 0 and returns false, and the unknown command is
                // recorded instead, so a line gets one error, not two.
                if (!unmapped(line, rc == ERROR_INVALID_DRIVE ? namedDrive(word) : 0))
                    errors_.push_back({line.number, line.text,
                                       "unknown command: " + quoted(word) + " is neither a command nor a program (" +
                                           platformErrorText(rc) + ")"});
                return;
            }
            // Reached in Describe and Run, for a program that can no longer be found after the
            // check, such as one removed by an earlier ERASE, which Check does not act out.
            return fail(line, "cannot start " + quoted(word) + ": " + platformErrorText(rc), kExitCannotStart);
        }
        platform::ChildRequest request{call.file, call.argv, drives().hostCurrentDir()};
        if (mode_ == Mode::Describe) {
            std::string words;
            for (const auto& w : call.argv) {
                words += ' ';
                words += quoted(w);
            }
            describe(line, "run " + quoted(call.file) + " argv" + words + " in " + quoted(request.cwd));
        }
        if (mode_ != Mode::Run) return;
        // A child that shares these outputs writes to them directly, so text left in the buffers
        // would show up after its output.
        reporter_->out.flush();
        reporter_->err.flush();
        platform::ChildOutcome outcome = platform::spawnAndWait(request);
        // The order matters: result means something only once the child has started, and terminate
        // makes it a signal number instead of an exit code. Signal 9 gives 128 + 9 = 137, while a
        // plain exit with 3 gives 3.
        if (outcome.rc != NO_ERROR)
            fail(line, "cannot start " + quoted(call.file) + ": " + platformErrorText(outcome.rc), kExitCannotStart);
        else if (outcome.terminate)
            fail(line,
                 "killed by signal " + std::to_string(outcome.result) + " (" +
                     strsignal(static_cast<int>(outcome.result)) + ")",
                 kExitSignalBase + static_cast<int>(outcome.result));
        else if (outcome.result != 0)
            fail(line, "exited with code " + std::to_string(outcome.result), static_cast<int>(outcome.result));
    }

    void describe(const ScriptLine& line, const std::string& what) {
        reporter_->out << line.number << ": " << what << '\n';
    }

    void say(const std::string& message) {
        reporter_->err << "kovranex-run: " << reporter_->scriptName << ": " << message << '\n';
    }

    // Reports on one line without counting it as failed; fail adds the count, the code and the
    // stop.
    void note(const ScriptLine& line, const std::string& message) {
        reporter_->err << lineMessage(reporter_->scriptName, line.number, line.text, message) << '\n';
    }

    void fail(const ScriptLine& line, const std::string& message, int code) {
        note(line, message);
        // The test sees the count before it is raised, so only the first failure sets the code:
        // failures with 3 and then 1 leave firstFailure_ at 3 and failures_ at 2.
        if (failures_++ == 0) firstFailure_ = code;
        if (!keepGoing_) stopped_ = true;
    }

    // A drive or directory that could not be changed ends the run even
    // with -k: every line after it would work in the wrong place.
    void failPlace(const ScriptLine& line, const std::string& message) {
        // Check sets neither stopped_ nor misplaced_, so its walk reaches the last line and
        // gathers the errors of the whole script.
        if (mode_ == Mode::Check) return;
        if (mode_ == Mode::Run) fail(line, message, kExitFailedLine);
        misplaced_ = true;
    }

    Mode mode_;
    bool keepGoing_;
    Reporter* reporter_;
    bool echo_ = true;
    bool stopped_ = false;
    bool misplaced_ = false;
    int failures_ = 0;
    int firstFailure_ = 0;
    std::vector<LineError> errors_;
};

}  // namespace

std::vector<LineError> checkScript(const std::vector<ScriptLine>& lines) {
    StateGuard guard;
    std::ostringstream sink;
    // Walk needs a reporter even here, so it gets one whose text is dropped with the sink.
    Reporter quiet{sink, sink, ""};
    Walk walk(Mode::Check, RunOptions{true, false}, &quiet);
    walk.lines(lines);
    return std::move(walk.errors());
}

int runScript(const std::vector<ScriptLine>& lines, const RunOptions& options, Reporter& reporter) {
    if (options.dryRun) {
        StateGuard guard;
        // keepGoing is forced on, so a program that cannot be found does not cut the description
        // short. The dry run returns 0 even if a described line would fail.
        Walk walk(Mode::Describe, RunOptions{true, true}, &reporter);
        walk.lines(lines);
        return 0;
    }
    // No guard here: after a real run the drive model stays where the script left it.
    Walk walk(Mode::Run, options, &reporter);
    walk.lines(lines);
    return walk.exitCode();
}

int runScriptFile(const std::string& file, const RunOptions& options, Reporter& reporter) {
    // Faults in the drive map are reported but do not stop the run; a script that needs a missing
    // drive is rejected by the check.
    for (const auto& error : drives().mapErrors()) reporter.err << "kovranex-run: " << error << '\n';
    // The script's own name may be a drive path, as the names in it are.
    std::string host = file;
    if (namedDrive(file) != 0 && drives().translate(file, host) != NO_ERROR) {
        reporter.err << "kovranex-run: " << file << ": its drive is not in the drive map\n";
        return kExitRejected;
    }
    std::string text;
    // Lives until this function returns, so the shared lock covers the check and the whole run,
    // not just the reading.
    ScriptFile scriptFile(host);
    if (std::string why = scriptFile.read(text); !why.empty()) {
        reporter.err << "kovranex-run: " << file << ": " << why << '\n';
        return kExitRejected;
    }
    ParsedScript script = parseScript(text);
    // Clearing the lowest set bit leaves something only if two or more kinds were found: CR LF
    // with LF is 3 & 2 = 2, LF alone is 2 & 1 = 0.
    if (script.lineEnds & (script.lineEnds - 1))
        reporter.err << "kovranex-run: " << reporter.scriptName << ": the line ends are mixed ("
                     << lineEndNames(script.lineEnds) << "); each is taken as the end of a line\n";
    std::vector<LineError> errors = script.errors;
    for (auto& e : checkScript(script.lines)) errors.push_back(std::move(e));
    if (!errors.empty()) {
        // The parser's errors were put in first, and the stable sort keeps them ahead of the
        // check's errors for the same line.
        std::stable_sort(errors.begin(), errors.end(),
                         [](const LineError& a, const LineError& b) { return a.number < b.number; });
        for (const auto& e : errors)
            reporter.err << lineMessage(reporter.scriptName, e.number, e.text, e.message) << '\n';
        reporter.err << "kovranex-run: " << reporter.scriptName << ": " << errors.size()
                     << (errors.size() == 1 ? " line" : " lines") << " cannot be carried out; nothing was run\n";
        return kExitRejected;
    }
    return runScript(script.lines, options, reporter);
}

}  // namespace runner
