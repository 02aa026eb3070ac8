// Starting the program on a pseudo-terminal and reading its screen back
// through libvterm.
#include "tests/terminal/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <stdexcept>

namespace {

// Starts a program on one end of a pseudo-terminal and acts as the terminal at the other: what the
// program writes is kept raw in output_ and fed to libvterm, whose cells text() and row() read
// back. There is no reader thread. Output is taken in only by readSome(), which waitFor() and
// clearEmulator() reach directly or through pump(), so the screen, cursor and bell count are as of
// the last read.
int onBell(void* user) {
    ++*static_cast<int*>(user);
    return 1;
}

std::string shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // Escape, carriage return and 127 get names of their own before the general rule, which
        // adds 64, so that byte 3 shows as ^C.
        if (c == 27)
            out += "<ESC>";
        else if (c == '\r')
            out += "<CR>";
        else if (c == 127)
            out += "<BS>";
        else if (c < 32)
            out += "<^" + std::string(1, char(c + 64)) + ">";
        else
            out += char(c);
    }
    return out;
}

}  // namespace

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args,
                       const testsupport::Environment& env, const std::string& cwd, int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    // Keeps the program from inheriting our end, which would hold the terminal open after we close
    // it.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave_, &startModes_);
    testsupport::Command command;
    command.program = program;
    command.args = args;
    command.cwd = cwd;
    command.env = env;
    command.terminal = slave_;
    process_ = testsupport::Process(command);
    if (!process_.started()) throw std::runtime_error(process_.failure());
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Static because libvterm keeps the pointer and not a copy; the counter differs for each
    // session and goes in separately as user data.
    static VTermScreenCallbacks callbacks{};
    callbacks.bell = onBell;
    vterm_screen_set_callbacks(screen_, &callbacks, &bells_);
    vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
    // Frees screen_ too, which belongs to vt_.
    if (vt_) vterm_free(vt_);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void PtySession::send(const std::string& keys) {
    keys_ += keys;
    if (keys_.size() > 200) keys_.erase(0, keys_.size() - 200);
    size_t done = 0;
    while (done < keys.size()) {
        ssize_t n = write(master_, keys.data() + done, keys.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

bool PtySession::readSome(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return false;
    char bytes[4096];
    ssize_t n = read(master_, bytes, sizeof bytes);
    if (n <= 0) return false;
    output_.append(bytes, static_cast<size_t>(n));
    vterm_input_write(vt_, bytes, static_cast<size_t>(n));
    return true;
}

void PtySession::clearEmulator() {
    // Takes in output already waiting, which would otherwise be drawn on the screen after it was
    // cleared.
    pump();
    vterm_screen_reset(screen_, 1);
}

void PtySession::pump() {
    while (readSome(0)) {
    }
}

bool PtySession::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pump();
        if (condition()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0) return false;
        // Returns early when output comes, and after 50 ms at most, so that a condition no output
        // announces, such as the end of the process, is soon looked at again.
        readSome(static_cast<int>(std::min<long long>(left, 50)));
    }
}

bool PtySession::waitForText(int row, int col, const std::string& want, int timeoutMs) {
    return waitFor([&] { return text(row, col, static_cast<int>(want.size())) == want; }, timeoutMs);
}

bool PtySession::waitForExit(int timeoutMs) {
    return waitFor(
        [this] {
            if (process_.ended()) status_ = process_.wait().waitStatus;
            return process_.ended();
        },
        timeoutMs);
}

std::string PtySession::row(int r) const { return text(r, 0, 80); }

std::string PtySession::text(int r, int col, int count) const {
    std::string out;
    // Stops at column 80: a request for 20 characters from column 70 gives 10, so a longer text
    // there would never match.
    for (int c = col; c < col + count && c < 80; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        // An unwritten cell holds 0 and reads as a blank; anything beyond ASCII becomes a question
        // mark, so one cell is one character.
        uint32_t ch = cell.chars[0];
        out += ch == 0 ? ' ' : ch < 128 ? static_cast<char>(ch) : '?';
    }
    return out;
}

int PtySession::cursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

int PtySession::cursorCol() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

// slave_ stays open until the destructor, so the modes can be read after the program has ended.
termios PtySession::modes() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
}

std::string PtySession::report(const std::string& expected) const {
    std::string out =
        "screen (cursor at row " + std::to_string(cursorRow()) + ", column " + std::to_string(cursorCol()) + "):\n";
    for (int r = 0; r < 25; ++r) {
        std::string number = std::to_string(r);
        out += std::string(3 - number.size(), ' ') + number + " |" + row(r) + "|\n";
    }
    out += "expected: " + expected + "\n";
    out += "last keys sent: " + shown(keys_) + "\n";
    return out;
}
