// A listing written to a terminal: held until it is longer than the
// screen, then shown through $PAGER (split at blanks, never through a
// shell), else through less -FRX where it is installed, else page by page
// under a "--More--" prompt of our own.  A listing that fits is written
// as it is.  While another program shows the listing, notes and problems
// wait and follow it when it ends, so that nothing writes over its screen.
// When the reader quits before the end, the run stops as an interrupt
// stops it.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "kit/common/fd.h"
#include "kit/tar/output/progress.h"

namespace kit::tar {

class Pager {
public:
    // The listing goes to standard output, which is a terminal; the
    // status line is taken off while a pager shows it.
    explicit Pager(Progress& progress);
    ~Pager();
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    std::FILE* output() const { return out_; }
    std::FILE* errors() const { return err_; }
    // The listing is whole: what is held is shown, the pager waited for,
    // and the messages held are written.
    void finish();

private:
    enum class State { Holding, Piping, Prompting, Quit, Done };
    static ssize_t writeOut(void* self, const char* data, size_t size);
    static ssize_t writeErr(void* self, const char* data, size_t size);
    void listing(const char* data, size_t size);
    // Rows the text takes on the screen, counted on from where the last
    // text left off.
    void count(const char* data, size_t size);
    void startPaging();
    bool startProgram(const std::string& command);
    void pipe(const char* data, size_t size);
    void prompt(const char* data, size_t size);
    // The key at the prompt: how many rows more to show; 0 to quit.
    int askMore();
    void quit();

    Progress& progress_;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
    State state_ = State::Holding;
    int rows_ = 25, columns_ = 80;
    std::string held_;     // the listing so far, while it fits
    std::string heldErr_;  // messages while a program shows the listing
    long counted_ = 0;     // rows the listing takes so far
    int column_ = 0;       // of the row being counted
    long allowed_ = 0;     // rows the prompt lets through before it asks again
    Fd pipe_;
    pid_t child_ = -1;
    Fd tty_;
};

}  // namespace kit::tar
