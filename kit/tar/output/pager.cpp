// Holding the listing, starting a pager or prompting, and the messages
// held meanwhile.
#include "kit/tar/output/pager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "kit/common/files.h"
#include "kit/tar/output/interrupts.h"

// Takes the listing and the messages through two stdio streams whose writes come back to the
// Pager. The listing is held until it fills the screen; then it goes to a pager program, or out
// page by page with a prompt if none starts, or straight out if there is no terminal to ask.
// state_ tells listing which way applies, and writeErr whether messages must wait. finish ends
// whichever way was taken.
extern char** environ;

namespace kit::tar {

namespace {

constexpr char kPrompt[] = "--More--";

void writeTo(int fd, const char* data, size_t size) {
    if (kit::writeAll(fd, std::string_view(data, size)) != 0) {
        // The terminal is gone; nothing is left to tell it.
    }
}

}  // namespace

Pager::Pager(Progress& progress) : progress_(progress) {
    winsize size{};
    // A page is rows_ - 1 rows, so a screen of one row would leave none for text.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 1 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    }
    out_ = fopencookie(this, "w", cookie_io_functions_t{nullptr, writeOut, nullptr, nullptr});
    err_ = fopencookie(this, "w", cookie_io_functions_t{nullptr, writeErr, nullptr, nullptr});
    // Line by line, so that a line is seen when it is made.
    if (out_) setvbuf(out_, nullptr, _IOLBF, 0);
    if (err_) setvbuf(err_, nullptr, _IOLBF, 0);
}

Pager::~Pager() {
    finish();
    if (out_) std::fclose(out_);
    if (err_) std::fclose(err_);
}

ssize_t Pager::writeOut(void* self, const char* data, size_t size) {
    static_cast<Pager*>(self)->listing(data, size);
    // The full size is returned even when the text was dropped, since a short count would put the
    // stream in error.
    return static_cast<ssize_t>(size);
}

ssize_t Pager::writeErr(void* self, const char* data, size_t size) {
    auto* pager = static_cast<Pager*>(self);
    if (pager->state_ == State::Piping)
        pager->heldErr_.append(data, size);
    else
        writeTo(STDERR_FILENO, data, size);
    return static_cast<ssize_t>(size);
}

// Counts screen rows, not lines: at 80 columns a line of 80 characters is one row, one of 81 is
// two. Bytes of the form 10xxxxxx continue a UTF-8 character and take no column.
void Pager::count(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\n') {
            ++counted_;
            column_ = 0;
        } else if ((c & 0xC0) != 0x80 && ++column_ > columns_) {
            ++counted_;  // the line goes on on the next row
            column_ = 1;
        }
    }
}

void Pager::listing(const char* data, size_t size) {
    switch (state_) {
    case State::Holding:
        held_.append(data, size);
        count(data, size);
        // A row is kept for the shell's prompt after it.
        if (counted_ >= rows_) startPaging();
        return;
    case State::Piping: return pipe(data, size);
    case State::Prompting: return prompt(data, size);
    case State::Quit: return;
    case State::Done: return writeTo(STDOUT_FILENO, data, size);
    }
}

void Pager::startPaging() {
    std::string held;
    held.swap(held_);
    const char* command = std::getenv("PAGER");
    if ((command && *command && startProgram(command)) || startProgram("less -FRX")) {
        state_ = State::Piping;
        progress_.hide();
        return pipe(held.data(), held.size());
    }
    tty_.reset(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!tty_.ok()) {
        state_ = State::Done;  // no terminal to ask: written on as it is
        return writeTo(STDOUT_FILENO, held.data(), held.size());
    }
    state_ = State::Prompting;
    allowed_ = rows_ - 1;
    // prompt counts the held text again from its first byte, so the counts made while holding must
    // go.
    counted_ = 0;
    column_ = 0;
    prompt(held.data(), held.size());
}

bool Pager::startProgram(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return false;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int ends[2];
    // O_CLOEXEC keeps the writing end out of the child, which would otherwise hold its own input
    // open and never see its end.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    Fd reading(ends[0]), writing(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, reading.get(), STDIN_FILENO);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With no reading end left here, a write fails once the pager is gone, and pipe then quits.
    reading.reset();
    if (rc != 0) return false;
    // A pager that is quit closes the pipe: the write that finds it so
    // ends the listing, no signal.
    signal(SIGPIPE, SIG_IGN);
    pipe_ = std::move(writing);
    child_ = pid;
    return true;
}

void Pager::pipe(const char* data, size_t size) {
    if (kit::writeAll(pipe_.get(), std::string_view(data, size)) != 0) quit();
}

void Pager::prompt(const char* data, size_t size) {
    size_t from = 0;
    for (size_t i = 0; i < size; ++i) {
        long before = counted_;
        count(data + i, 1);
        if (counted_ == before || counted_ < allowed_) continue;
        // The screen is full once this row is out: with its newline, or
        // before the character that begins the next.
        size_t end = data[i] == '\n' ? i + 1 : i;
        writeTo(STDOUT_FILENO, data + from, end - from);
        from = end;
        int more = askMore();
        if (more == 0) return quit();
        // With 24 rows the first page ends at row 23; a space then allows rows up to 46, Enter up
        // to 24.
        allowed_ = counted_ + more;
    }
    writeTo(STDOUT_FILENO, data + from, size - from);
}

int Pager::askMore() {
    writeTo(tty_.get(), kPrompt, sizeof kPrompt - 1);
    termios saved{};
    bool raw = tcgetattr(tty_.get(), &saved) == 0;
    if (raw) {
        termios keys = saved;
        // Without ICANON a key is read at once, with no Enter after it; without ECHO it is not
        // shown.
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        tcsetattr(tty_.get(), TCSANOW, &keys);
    }
    int more = 0;
    for (;;) {
        char key = 0;
        ssize_t n = ::read(tty_.get(), &key, 1);
        // A signal that asks for a stop ends the loop with more at 0, which prompt takes as quit;
        // after another one the read is repeated.
        if (n < 0 && errno == EINTR && !interrupted()) continue;
        if (n <= 0 || key == 'q' || key == 'Q') break;
        if (key == ' ') more = rows_ - 1;
        if (key == '\r' || key == '\n') more = 1;
        if (more > 0) break;
    }
    if (raw) tcsetattr(tty_.get(), TCSANOW, &saved);
    // sizeof kPrompt is 9 with its final zero, so this makes ten bytes: a return, eight blanks
    // over the prompt, a return.
    std::string erase(sizeof kPrompt + 1, ' ');
    erase.front() = erase.back() = '\r';
    writeTo(tty_.get(), erase.data(), erase.size());
    return more;
}

void Pager::quit() {
    state_ = State::Quit;
    stopRun();
}

// out_ is flushed first, while state_ still says where its text goes. The pipe is closed before
// waitpid, because a pager waiting for more input might never end. The held messages go out only
// when the pager has left the screen. A second call, as from the destructor, finds nothing held
// and no child to wait for.
void Pager::finish() {
    if (out_) std::fflush(out_);
    if (state_ == State::Holding) writeTo(STDOUT_FILENO, held_.data(), held_.size());
    held_.clear();
    pipe_.reset();
    if (child_ > 0) {
        int status = 0;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    if (state_ != State::Quit) state_ = State::Done;
    if (err_) std::fflush(err_);
    writeTo(STDERR_FILENO, heldErr_.data(), heldErr_.size());
    heldErr_.clear();
}

}  // namespace kit::tar
