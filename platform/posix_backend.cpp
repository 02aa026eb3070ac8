// The real terminal backend: shadow screen, one write per flush, terminfo
// keys, bells, children in the user's mode, signals and restoring.
#include "posix_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "terminfo.h"

namespace platform {

namespace {

// What the signal handlers see.  Only one terminal is open at a time.
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t suspendAsked = 0;
volatile sig_atomic_t resizeAsked = 0;
int wakeRead = -1, wakeWrite = -1;

// For a fatal signal: everything needed to give the terminal back with
// async-signal-safe calls only.
int fatalIn = -1, fatalOut = -1;
termios fatalModes;
char fatalText[128];
size_t fatalLength = 0;

// Every signal whose default ends the program is caught, so the terminal
// is always given back.  Those that ask the program to stop save the
// changed settings first; the others end it without a save.  A fatal one
// gives the terminal back at once and takes its default course.  SIGXFSZ
// is ignored: a write past the file size limit then fails with EFBIG and
// is reported where it happened.
const int stopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU};
const int endSignals[] = {SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF};
const int fatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
const int otherSignals[] = {SIGTSTP, SIGWINCH, SIGXFSZ};
struct sigaction previousActions[NSIG];

bool isStopSignal(int signal) {
    for (int s : stopSignals)
        if (s == signal) return true;
    return false;
}

template <typename F>
void forEachHandled(F f) {
    for (int s : stopSignals) f(s);
    for (int s : endSignals) f(s);
    for (int s : fatalSignals) f(s);
    for (int s : otherSignals) f(s);
}

void wake() {
    const int saved = errno;
    const char byte = 0;
    if (wakeWrite >= 0 && write(wakeWrite, &byte, 1) < 0) {
    }
    errno = saved;
}

void onStop(int signal) {
    stopSignal = signal;
    wake();
}

void onSuspend(int) {
    suspendAsked = 1;
    wake();
}

void onResize(int) {
    resizeAsked = 1;
    wake();
}

void onFatal(int signal) {
    if (fatalIn >= 0) tcsetattr(fatalIn, TCSANOW, &fatalModes);
    if (fatalOut >= 0 && write(fatalOut, fatalText, fatalLength) < 0) {
    }
    removeTemporaryFiles();
    // The handler that was there before (the default, or a sanitizer's)
    // takes the signal once this one returns.
    sigaction(signal, &previousActions[signal], nullptr);
    raise(signal);
}

void install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting poll must wake up
    sigaction(signal, &action, nullptr);
}

void installHandlers() {
    forEachHandled([](int s) { sigaction(s, nullptr, &previousActions[s]); });
    for (int s : stopSignals) install(s, onStop);
    for (int s : endSignals) install(s, onStop);
    for (int s : fatalSignals) install(s, onFatal);
    install(SIGTSTP, onSuspend);
    install(SIGWINCH, onResize);
    install(SIGXFSZ, SIG_IGN);
}

void removeHandlers() {
    forEachHandled([](int s) { sigaction(s, &previousActions[s], nullptr); });
}

termios rawModes(termios modes) {
    modes.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    modes.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);  // ISIG stays: Ctrl-C, Ctrl-Z
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

char printable(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u >= 0x7F ? '?' : c;
}

std::vector<KeySequence> terminfoKeys() {
    const struct {
        const char* name;
        ScanCode scan;
    } functionCaps[] = {
        {"kf1", scanF1}, {"kf2", scanF2}, {"kf3", scanF3}, {"kf4", scanF4},   {"kf5", scanF5},   {"kf6", scanF6},
        {"kf7", scanF7}, {"kf8", scanF8}, {"kf9", scanF9}, {"kf10", scanF10}, {"kf11", scanF11}, {"kf12", scanF12},
    };
    const struct {
        const char* name;
        ScanCode scan;
    } cursorCaps[] = {
        {"kcuu1", scanUp}, {"kcud1", scanDown}, {"kcub1", scanLeft},   {"kcuf1", scanRight},  {"khome", scanHome},
        {"kend", scanEnd}, {"kpp", scanPageUp}, {"knp", scanPageDown}, {"kich1", scanInsert}, {"kdch1", scanDelete},
    };
    std::vector<KeySequence> table;
    auto add = [&](const char* name, KeyEvent key) {
        std::string bytes = terminfoString(name);
        if (!bytes.empty()) table.push_back({bytes, key});
    };
    for (const auto& cap : functionCaps) add(cap.name, KeyEvent{functionKeyCode, cap.scan});
    for (const auto& cap : cursorCaps) add(cap.name, KeyEvent{cursorKeyCode, cap.scan});
    for (auto& common : commonKeySequences()) table.push_back(std::move(common));
    return table;
}

void sleepMilliseconds(unsigned ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

PosixBackend::~PosixBackend() { restore(); }

std::string PosixBackend::open(int inFd, int outFd) {
    if (!isatty(inFd)) return "standard input is not a terminal";
    if (!isatty(outFd)) return "standard output is not a terminal";
    winsize size{};
    if (ioctl(outFd, TIOCGWINSZ, &size) == 0 && size.ws_col != 0 && size.ws_row != 0 &&
        (size.ws_col < screenCols || size.ws_row < screenRows))
        return "the terminal is " + std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row) +
               "; at least 80 x 25 is needed";
    std::string error;
    if (!loadTerminfo(outFd, error)) return error;
    if (tcgetattr(inFd, &userModes_) != 0)
        return std::string("the terminal settings cannot be read: ") + strerror(errno);
    in_ = inFd;
    out_ = outFd;
    loadCapabilities();
    if (caps_.cupFormat.empty()) return "the terminal cannot place its cursor (no cup in terminfo)";
    decoder_ = std::make_unique<KeyDecoder>(terminfoKeys());
    ourModes_ = rawModes(userModes_);

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return std::string("no pipe for the signals: ") + strerror(errno);
    wakeRead = wake[0];
    wakeWrite = wake[1];
    stopSignal = 0;
    suspendAsked = 0;
    resizeAsked = 0;
    fatalModes = userModes_;
    const std::string giveBack = caps_.cursorVisible + moveTo(screenRows - 1, 0) + "\r\n";
    fatalLength = std::min(giveBack.size(), sizeof fatalText);
    memcpy(fatalText, giveBack.data(), fatalLength);
    fatalIn = in_;
    fatalOut = out_;
    installHandlers();
    takeTerminal();
    open_ = true;
    return {};
}

void PosixBackend::loadCapabilities() {
    auto either = [](const char* name, const char* fallback) {
        std::string value = terminfoString(name);
        return value.empty() ? std::string(fallback) : value;
    };
    caps_.clear = either("clear", "\033[H\033[2J");
    caps_.saveCursor = either("sc", "\0337");
    caps_.restoreCursor = either("rc", "\0338");
    caps_.cursorVisible = terminfoString("cnorm");
    caps_.bell = either("bel", "\a");
    caps_.cupFormat = terminfoString("cup");
    const char* term = getenv("TERM");
    caps_.linuxConsole = term && strncmp(term, "linux", 5) == 0;
}

std::string PosixBackend::moveTo(int row, int col) const { return terminfoFormat(caps_.cupFormat, row, col); }

void PosixBackend::takeTerminal() { tcsetattr(in_, TCSADRAIN, &ourModes_); }
void PosixBackend::giveTerminal() { tcsetattr(in_, TCSADRAIN, &userModes_); }

void PosixBackend::restore() {
    if (!open_) return;
    flush();
    std::string bytes = caps_.cursorVisible;
    if (caps_.linuxConsole) bytes += "\033[10]\033[11]";  // the bell's own pitch and length again
    // Below the last line in use, so the user's prompt comes on a free line.
    int last = -1;
    bool allKnown = true;
    for (int r = 0; r < screenRows; ++r)
        for (int c = 0; c < screenCols; ++c) {
            if (!known_[r][c]) allKnown = false;
            if (wanted_.ch[r][c] != ' ') last = r;
        }
    if (!allKnown || last == screenRows - 1)
        bytes += moveTo(screenRows - 1, 0) + "\r\n";
    else
        bytes += moveTo(last + 1, 0);
    writeAll(bytes);
    giveTerminal();
    removeHandlers();
    fatalIn = fatalOut = -1;
    close(wakeRead);
    close(wakeWrite);
    wakeRead = wakeWrite = -1;
    open_ = false;
}

void PosixBackend::writeCells(int row, int col, const char* cells, int count) {
    if (row < 0 || row >= screenRows || col < 0 || col >= screenCols) return;
    for (int at = row * screenCols + col, i = 0; i < count && at < screenRows * screenCols; ++i, ++at) {
        wanted_.ch[at / screenCols][at % screenCols] = cells[i];
        dirty_[at / screenCols][at % screenCols] = true;
    }
}

void PosixBackend::fillScreen(char c, unsigned char attribute) {
    wanted_.fill(c, attribute);
    memset(dirty_, 1, sizeof dirty_);
    clearPending_ = c == ' ';
}

void PosixBackend::setCursor(int row, int col) {
    cursorRow_ = row;
    cursorCol_ = col;
    cursorMoved_ = true;
}

bool PosixBackend::clearIsCheaper() const {
    size_t differing = 0, filled = caps_.clear.size();
    for (int r = 0; r < screenRows; ++r)
        for (int c = 0; c < screenCols; ++c) {
            if (!known_[r][c] || shown_.ch[r][c] != wanted_.ch[r][c]) ++differing;
            if (wanted_.ch[r][c] != ' ') ++filled;
        }
    return filled < differing;
}

void PosixBackend::appendCells(std::string& out) {
    std::string cells;
    if (clearPending_ && clearIsCheaper()) {
        cells += caps_.clear;
        shown_.fill(' ', 7);
        memset(known_, 1, sizeof known_);
    }
    clearPending_ = false;
    auto needs = [this](int r, int c) {
        return dirty_[r][c] && (!known_[r][c] || shown_.ch[r][c] != wanted_.ch[r][c]);
    };
    // Cells already right are sent again rather than a cursor move when
    // that is shorter.
    constexpr int longestGap = 6;
    int termRow = -1, termCol = -1;
    for (int r = 0; r < screenRows; ++r) {
        for (int c = 0; c < screenCols;) {
            if (!needs(r, c)) {
                ++c;
                continue;
            }
            int end = c + 1;
            for (int k = end; k < screenCols;) {
                int g = k;
                while (g < screenCols && !needs(r, g) && known_[r][g] && g - k < longestGap) ++g;
                if (g == screenCols || !needs(r, g)) break;
                end = k = g + 1;
            }
            if (termRow != r || termCol != c) cells += moveTo(r, c);
            for (int k = c; k < end; ++k) {
                cells += printable(wanted_.ch[r][k]);
                shown_.ch[r][k] = wanted_.ch[r][k];
                known_[r][k] = true;
            }
            termRow = r;
            termCol = end < screenCols ? end : -1;
            c = end;
        }
    }
    memset(dirty_, 0, sizeof dirty_);
    // Writes never move the cursor the user sees.
    if (!cells.empty()) out += caps_.saveCursor + cells + caps_.restoreCursor;
}

void PosixBackend::flush() {
    if (!open_) return;
    std::string bytes;
    appendCells(bytes);
    if (cursorMoved_) bytes += moveTo(cursorRow_, cursorCol_);
    cursorMoved_ = false;
    bytes += tail_;
    tail_.clear();
    if (!bytes.empty()) writeAll(bytes);
}

void PosixBackend::writeAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ++writeCalls_;
        ssize_t n = write(out_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal is gone; nothing to tell it
        done += static_cast<size_t>(n);
        bytesWritten_ += static_cast<size_t>(n);
    }
}

KeyEvent PosixBackend::readKey() {
    for (;;) {
        flush();
        // While the program winds up after a signal, a question waits for
        // nobody.
        if (terminating_ || !open_) return KeyEvent{'\r', 0};
        if (stopSignal) terminate(stopSignal);
        if (suspendAsked) {
            suspendAsked = 0;
            suspend();
            continue;
        }
        if (resizeAsked) {
            // The terminal may have lost or moved what it showed: draw
            // every cell again.
            resizeAsked = 0;
            redrawAll();
            continue;
        }
        KeyEvent key;
        if (decoder_->next(key)) {
            lastBeep_ = -1;
            return key;
        }
        if (!waitForBytes()) terminate(SIGHUP);
    }
}

bool PosixBackend::waitForBytes() {
    // After Escape only a short wait: a sequence's bytes come at once.
    constexpr int escapeWait = 25;
    pollfd fds[2] = {{in_, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int ready = poll(fds, 2, decoder_->pending() ? escapeWait : -1);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) {
        decoder_->expire();
        return true;
    }
    if (fds[1].revents) {
        char drain[64];
        while (read(wakeRead, drain, sizeof drain) > 0) {
        }
    }
    if (fds[0].revents) {
        unsigned char bytes[256];
        ssize_t n = read(in_, bytes, sizeof bytes);
        if (n > 0) decoder_->feed(bytes, static_cast<size_t>(n));
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
    }
    return true;
}

void PosixBackend::terminate(int signal) {
    if (!terminating_) {
        terminating_ = true;
        if (onTerminate_ && isStopSignal(signal)) onTerminate_(signal);
    }
    removeTemporaryFiles();
    restore();
    std::exit(128 + signal);
}

void PosixBackend::sleep(unsigned milliseconds) {
    if (terminating_ || !open_) return;
    flush();
    pollfd wakeFd{wakeRead, POLLIN, 0};
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (stopSignal) terminate(stopSignal);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= static_cast<long>(milliseconds)) return;
        if (poll(&wakeFd, 1, static_cast<int>(milliseconds - elapsed)) > 0) {
            char drain[64];
            while (read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
    }
}

void PosixBackend::redrawAll() {
    forgetShownScreen();
    memset(dirty_, 1, sizeof dirty_);
    clearPending_ = true;
    cursorMoved_ = true;
}

void PosixBackend::suspend() {
    // Give the terminal back, stop, and on continuing take it again and
    // draw the whole screen anew.
    flush();
    writeAll(caps_.cursorVisible + moveTo(screenRows - 1, 0) + "\r\n");
    giveTerminal();
    struct sigaction stop {
    }, ours{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    takeTerminal();
    redrawAll();
}

void PosixBackend::forgetShownScreen() { memset(known_, 0, sizeof known_); }

void PosixBackend::beep(unsigned frequency, unsigned milliseconds) {
    if (caps_.linuxConsole) {
        // ESC [ 10 ; n ] sets the console bell's pitch, ESC [ 11 ; n ] its length.
        tail_ += "\033[10;" + std::to_string(frequency) + "]\033[11;" + std::to_string(milliseconds) + "]" + caps_.bell;
        flush();
        sleepMilliseconds(milliseconds);
        return;
    }
    // Elsewhere one bell per tone: a tone's calls come with falling lengths,
    // so a call no shorter than the one before starts the next tone.
    if (lastBeep_ < 0 || static_cast<long>(milliseconds) >= lastBeep_) tail_ += caps_.bell;
    lastBeep_ = static_cast<long>(milliseconds);
}

ChildOutcome PosixBackend::runChild(const ChildRequest& request) {
    flush();
    giveTerminal();
    // Ctrl-Z while a child runs stops us with it, so the user's shell gets
    // the terminal back.
    struct sigaction stop {
    }, ours{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    ChildOutcome outcome = spawnAndWait(request);
    sigaction(SIGTSTP, &ours, nullptr);
    takeTerminal();
    // The child wrote where it liked, and left the cursor where it ended.
    forgetShownScreen();
    cursorMoved_ = false;
    lastBeep_ = -1;
    return outcome;
}

}  // namespace platform
