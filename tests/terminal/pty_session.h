// A program started on a pseudo-terminal of 80 x 25 whose output is fed to
// libvterm, so a test sees the screen a user would see.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

class PtySession {
public:
    // Starts program with args (argv[0] is the program) in cwd, with only
    // the variables of env besides PATH, on a terminal of rows x cols.
    PtySession(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& cwd, int rows = 25, int cols = 80);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Types bytes as a user would; remembered for the failure report.
    void send(const std::string& keys);
    // Feeds the program's output to the emulator until condition holds or
    // the time is up.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);
    bool waitForText(int row, int col, const std::string& text, int timeoutMs = 10000);
    // Waits for the program's end; false when it is still running.
    bool waitForExit(int timeoutMs = 10000);
    // Feeds what output is there without waiting.
    void pump();
    // The emulator forgets what it shows, as a terminal may when resized.
    void clearEmulator();

    std::string row(int r) const;
    std::string text(int r, int col, int count) const;
    int cursorRow() const;
    int cursorCol() const;
    int bells() const { return bells_; }
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }
    int exitStatus() const { return status_; }
    // The modes of the terminal now, and as they were before the start.
    termios modes() const;
    const termios& startModes() const { return startModes_; }

    // The screen as it is (rows between bars so trailing blanks show), the
    // expected text and the last keys sent.
    std::string report(const std::string& expected) const;

private:
    bool readSome(int timeoutMs);

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    bool exited_ = false;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int bells_ = 0;
    std::string output_;
    std::string keys_;
    termios startModes_{};
};
