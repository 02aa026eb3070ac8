// What one main-menu redraw costs on the real terminal backend: the bytes
// and write calls that reach a pseudo-terminal, for the redraws a user
// meets, and the time a redraw takes.  The shell's own main menu draws.
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_backend.h"
#include "shell/menus.h"

namespace {

// Counts what each key read sent: the backend flushes at every read.
class MeasuredBackend : public platform::PosixBackend {
public:
    struct Flush {
        std::size_t bytes, writes;
    };
    std::vector<Flush> flushes;

    platform::KeyEvent readKey() override {
        platform::KeyEvent key = PosixBackend::readKey();
        flushes.push_back({bytesWritten() - bytes_, writeCalls() - writes_});
        bytes_ = bytesWritten();
        writes_ = writeCalls();
        return key;
    }
    void mark() {
        bytes_ = bytesWritten();
        writes_ = writeCalls();
    }

private:
    std::size_t bytes_ = 0, writes_ = 0;
};

// A pseudo-terminal whose output is read (and counted) as it comes.
struct Terminal {
    int master = -1, slave = -1;
    std::atomic<std::size_t> received{0};
    std::thread reader;

    Terminal() {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            perror("openpty");
            std::exit(1);
        }
        reader = std::thread([this] {
            char bytes[65536];
            for (ssize_t n; (n = read(master, bytes, sizeof bytes)) > 0;) received += n;
        });
    }
    ~Terminal() { finish(); }
    // Closes the terminal once its reader has taken everything.
    void finish() {
        if (slave >= 0) close(slave);
        slave = -1;
        if (reader.joinable()) reader.join();
        if (master >= 0) close(master);
        master = -1;
    }
    void type(const std::string& keys) {
        if (write(master, keys.data(), keys.size()) < 0) perror("write");
    }
};

void put(int row, int col, const char* text) {
    VioWrtCharStr(text, static_cast<USHORT>(strlen(text)), static_cast<USHORT>(row), static_cast<USHORT>(col), 0);
}

// A sub-menu of the usual shape: path, title, eight items with their
// current values, the prompt; then one key.
void drawSubMenu() {
    const BYTE blank[2] = {' ', 7};
    VioScrollUp(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, blank, 0);
    VioSetCurPos(0, 0, 0);
    put(0, 3, "KOVRANEX           A menu shell for tape archiving kits           Vers 1.0 ");
    put(2, 0, "3");
    put(2, 8, "Sub-menu of the usual size");
    put(2, 48, "Current Value");
    for (int i = 0; i < 8; ++i) {
        char item[64];
        snprintf(item, sizeof item, "%d - An item of about forty cells, number %d", i + 1, i + 1);
        put(4 + i, 4, item);
        put(4 + i, 48, i % 2 ? "YES" : "NO ");
    }
    put(14, 8, "Enter your choice (1,2,3,4,5,6,7,8,0=Exit Menu):");
    VioSetCurPos(14, 58, 0);
    KBDKEYINFO key;
    KbdCharIn(&key, 0, 0);
}

void line(const char* what, const MeasuredBackend::Flush& f) {
    std::printf("  %-46s %5zu bytes  %zu write%s\n", what, f.bytes, f.writes, f.writes == 1 ? "" : "s");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    setenv("TERM", "xterm-256color", 1);
    Terminal terminal;
    MeasuredBackend backend;
    std::string error = backend.open(terminal.slave, terminal.slave);
    if (!error.empty()) {
        std::fprintf(stderr, "redraw_bench: %s\n", error.c_str());
        return 1;
    }
    platform::setBackend(&backend);

    // The main menu over a screen we know nothing of, again after a wrong
    // key, with the .CMD prompt, and again once the prompt is answered.
    backend.mark();
    terminal.type("92\r0");
    mainMenu();
    // The main menu after a sub-menu, and after a child wrote on the screen.
    terminal.type("x0");
    drawSubMenu();
    mainMenu();
    backend.runChild(platform::ChildRequest{"/bin/true", {"true"}, ""});
    terminal.type("0");
    mainMenu();

    const auto& f = backend.flushes;
    if (f.size() != 7) {
        std::fprintf(stderr, "redraw_bench: %zu key reads, not 7: the main menu has changed\n", f.size());
        return 1;
    }
    std::printf("one main-menu redraw on TERM=xterm-256color (goal: 1 write, < 1000 bytes)\n");
    line("first draw, screen unknown (full clear)", f[0]);
    line("again after a wrong key (with its bell)", f[1]);
    line("after the .CMD prompt, answered empty", f[3]);
    line("after a sub-menu", f[5]);
    line("after a child program (full clear)", f[6]);

    // Time and size: sub-menu and main menu in turn, many times over.
    std::size_t mainBytes = 0, mostWrites = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        terminal.type("x0");
        drawSubMenu();
        mainMenu();
        mainBytes += f.back().bytes;
        mostWrites = std::max({mostWrites, f.back().writes, f[f.size() - 2].writes});
    }
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf(
        "  %d rounds of sub-menu and main menu: %.1f us per redraw, %zu bytes per main-menu"
        " redraw, at most %zu write per redraw\n",
        rounds, std::chrono::duration<double, std::micro>(took).count() / (2.0 * rounds),
        mainBytes / static_cast<std::size_t>(rounds), mostWrites);

    backend.restore();
    platform::setBackend(nullptr);
    terminal.finish();
    std::printf("  bytes sent %zu, bytes the terminal received %zu\n", backend.bytesWritten(),
                terminal.received.load());
    return 0;
}
