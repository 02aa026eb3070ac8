// The readers ahead of a create's walk, and the budget they keep.
#include "kit/tar/disk/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace kit::tar {

namespace {

// Beyond this much of a file the kernel's own read-ahead of the walk's
// sequential reads takes over.
constexpr size_t kPerFile = 8u << 20;
// Entries of a directory below it are looked at too: its first blocks.
constexpr size_t kDirectoryBytes = 4096;

}  // namespace

struct ReadAhead::Entries {
    std::shared_ptr<Fd> dir;
    struct Entry {
        std::string leaf;
        unsigned char type;
        size_t bytes = 0;  // counted against the budget
    };
    std::vector<Entry> entries;
    size_t next = 0;     // the next to be taken by a reader
    size_t reached = 0;  // the walk has come to this one
    bool ended = false;
};

ReadAhead::ReadAhead(size_t budget, unsigned readers)
    : budget_(budget), readers_(readers ? readers : 1), pool_(readers_) {}

ReadAhead::~ReadAhead() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    idle_.wait(lock, [&] { return pumping_ == 0; });
}

ReadAhead::Batch ReadAhead::batch(int dirFd) {
    auto entries = std::make_shared<Entries>();
    entries->dir = std::make_shared<Fd>(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!entries->dir->ok()) return Batch();
    return Batch(this, std::move(entries));
}

ReadAhead::Batch::Batch(ReadAhead* owner, std::shared_ptr<Entries> entries)
    : owner_(owner), entries_(std::move(entries)) {}

ReadAhead::Batch::Batch(Batch&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), entries_(std::move(other.entries_)) {}

void ReadAhead::Batch::add(const char* leaf, unsigned char type) {
    if (owner_) entries_->entries.push_back(Entries::Entry{leaf, type, 0});
}

void ReadAhead::Batch::start() {
    if (!owner_) return;
    {
        std::lock_guard lock(owner_->mutex_);
        owner_->stack_.push_back(entries_);
    }
    owner_->wake();
}

void ReadAhead::Batch::reached(size_t index) {
    // Told every few entries: the budget is kept closely enough, and the
    // walk seldom takes the readers' lock.
    if (!owner_ || index % 8 != 0) return;
    {
        std::lock_guard lock(owner_->mutex_);
        owner_->release(*entries_, index);
    }
    owner_->wake();
}

ReadAhead::Batch::~Batch() {
    if (!owner_) return;
    {
        std::lock_guard lock(owner_->mutex_);
        owner_->release(*entries_, entries_->entries.size());
        entries_->ended = true;
        std::erase(owner_->stack_, entries_);
    }
    owner_->wake();
}

void ReadAhead::release(Entries& entries, size_t upTo) {
    upTo = std::min(upTo, entries.entries.size());
    for (; entries.reached < upTo; ++entries.reached) {
        ahead_ -= entries.entries[entries.reached].bytes;
        entries.entries[entries.reached].bytes = 0;
    }
    // What the walk has passed is not read ahead any more.
    entries.next = std::max(entries.next, entries.reached);
}

bool ReadAhead::take(std::shared_ptr<Entries>& from, size_t& index) {
    if (stopping_ || ahead_ >= budget_) return false;
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        Entries& e = **it;
        if (e.next < e.entries.size()) {
            from = *it;
            index = e.next++;
            return true;
        }
    }
    return false;
}

void ReadAhead::wake() {
    std::lock_guard lock(mutex_);
    while (pumping_ < readers_ && !stopping_ && ahead_ < budget_) {
        bool work = false;
        for (const auto& e : stack_) work = work || e->next < e->entries.size();
        if (!work) return;
        ++pumping_;
        pool_.submit([this] { pump(); });
    }
}

void ReadAhead::pump() {
    for (;;) {
        std::shared_ptr<Entries> from;
        size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            if (!take(from, index)) {
                --pumping_;
                idle_.notify_all();
                return;
            }
        }
        readEntry(from, index);
    }
}

void ReadAhead::readEntry(const std::shared_ptr<Entries>& from, size_t index) {
    const Entries::Entry& entry = from->entries[index];
    int dir = from->dir->get();
    size_t bytes = 0;
    struct stat st;
    if (entry.type == DT_DIR) {
        Fd fd(openat(dir, entry.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        char buffer[kDirectoryBytes];
        if (fd.ok() && syscall(SYS_getdents64, fd.get(), buffer, sizeof buffer) > 0) bytes = kDirectoryBytes;
    } else if (fstatat(dir, entry.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
               st.st_size > 0) {
        int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        Fd fd(openat(dir, entry.leaf.c_str(), flags | O_NOATIME));
        if (!fd.ok() && errno == EPERM) fd.reset(openat(dir, entry.leaf.c_str(), flags));
        struct stat opened;
        if (fd.ok() && fstat(fd.get(), &opened) == 0 && opened.st_ino == st.st_ino && S_ISREG(opened.st_mode)) {
            bytes = std::min(static_cast<size_t>(opened.st_size), kPerFile);
            readahead(fd.get(), 0, bytes);
        }
    }
    std::lock_guard lock(mutex_);
    // Counted only while the walk has not passed it.
    if (!from->ended && index >= from->reached) {
        from->entries[index].bytes = bytes;
        ahead_ += bytes;
    }
}

}  // namespace kit::tar
