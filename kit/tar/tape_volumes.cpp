// Finding, opening and changing volumes.
#include "kit/tar/records/tape_volumes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "kit/remote/remote_name.h"

namespace kit::tar {

using media::TapeCondition;
using media::TapeResult;

// Provides the further volumes of an archive in one of two ways, chosen by images(). For a virtual
// tape each volume is an image of its own, named after the first and kept open in opened_; for a
// drive the one medium is unloaded and loaded again, and loaded_ says which volume is in it.
// offer() settles whether a volume may be had, mount() makes it the tape. Volume 1 is the medium
// given to the constructor, so closeAll() leaves it open.
std::string volumeImageName(const std::string& first, int n) {
    if (n <= 1) return first;
    size_t slash = first.rfind('/');
    size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = first.rfind('.');
    // A dot counts only within the last path component and not as its first character: for volume
    // 2, "a/t.img" gives "a/t-2.img", "dir.d/tape" gives "dir.d/tape-2" and ".tape" gives
    // ".tape-2".
    if (dot == std::string::npos || dot <= leaf) dot = first.size();
    return first.substr(0, dot) + "-" + std::to_string(n) + first.substr(dot);
}

TapeVolumes::TapeVolumes(const media::TapeEnvironment& env, media::TapeMedium& first, media::TapeAccess access,
                         Report& report, Ask ask)
    : env_(env), first_(first), access_(access), report_(report), ask_(std::move(ask)) {}

TapeVolumes::~TapeVolumes() { closeAll(); }

bool TapeVolumes::images() {
    // Asked once and kept: a status that fails settles the answer as a drive for all later calls.
    if (!images_) {
        media::TapeStatus status;
        images_ = first_.status(status).ok() && status.kind == "virtual tape";
    }
    return *images_;
}

std::string TapeVolumes::nameOf(int n) const { return volumeImageName(env_.devicePath(), n); }

bool TapeVolumes::offer(int n, std::string& why) {
    std::string device = images() ? nameOf(n) : env_.devicePath();
    // With no way to ask, images go on unasked, since their names follow from the number, while a
    // drive needs someone to change the tape.
    if (!ask_) {
        if (images()) return true;
        why = "a drive's tape can be changed only on a terminal";
        return false;
    }
    std::string answer;
    report_.progress().clear();
    std::string question =
        "Prepare volume #" + std::to_string(n) + " for '" + device + "' and press Enter (q and Enter to quit): ";
    // End of input counts as quitting; any answer other than exactly q or Q goes on.
    if (!ask_(question, answer) || answer == "q" || answer == "Q") {
        why = "the user quit at the question for volume #" + std::to_string(n);
        return false;
    }
    return true;
}

media::TapeResult TapeVolumes::mount(int n, media::TapeMedium*& tape) {
    // The first volume, loaded from the start, is had without asking what
    // the tape is.
    if (n == 1 && loaded_ == 1) {
        tape = &first_;
        return {};
    }
    if (!images()) {
        // One drive: the tape in it is changed.
        if (n != loaded_) {
            if (media::TapeResult r = first_.unload(); !r.ok()) return r;
            // A load that fails is noted and the question put again; the loop ends only with a
            // loaded tape or a question that got no answer.
            for (;;) {
                std::string answer;
                report_.progress().clear();
                if (!ask_ ||
                    !ask_("Load volume #" + std::to_string(n) + " into " + env_.devicePath() + " and press Enter: ",
                          answer))
                    return media::TapeResult::fail(media::TapeCondition::NoTape, "volume #" + std::to_string(n) + " was not loaded");
                media::TapeResult r = first_.load();
                if (r.ok()) break;
                report_.note(r.detail);
            }
            loaded_ = n;
            report_.note("volume #" + std::to_string(n) + " loaded in " + env_.devicePath());
        }
        tape = &first_;
        return {};
    }
    if (n == 1) {
        tape = &first_;
        return {};
    }
    auto it = opened_.find(n);
    // Each image is opened once; mounting the same number again gives the same medium, not a fresh
    // one.
    if (it == opened_.end()) {
        media::TapeEnvironment env = env_;
        env.tape = nameOf(n);
        struct stat st;
        // Only a local image to be read is looked for beforehand; stat() says nothing about a
        // remote name, and other access is left to openTape().
        if (access_ == media::TapeAccess::Read && !kit::remote::parseRemoteName(env.tape) &&
            stat(env.tape.c_str(), &st) != 0)
            return media::TapeResult::fail(media::TapeCondition::NoTape, env.tape + " is not there");
        media::OpenedTape opened;
        if (media::TapeResult r = opener::openTape(env, access_, opened); !r.ok()) return r;
        for (const std::string& notice : opened.notices) report_.note("note: " + notice);
        report_.note("volume #" + std::to_string(n) + ": " + env.tape);
        it = opened_.emplace(n, std::move(opened)).first;
    }
    // opened_ keeps ownership, so the pointer is good only until closeAll().
    tape = it->second.medium.get();
    return {};
}

media::TapeResult TapeVolumes::closeAll() {
    media::TapeResult result;
    for (auto& [n, opened] : opened_) {
        media::TapeResult r = opened.medium->close();
        // The first failure is kept while the rest are still closed. The destructor drops this
        // result, so a caller who wants it calls closeAll() first; the second call then finds
        // nothing to close.
        if (result.ok() && !r.ok()) result = r;
    }
    opened_.clear();
    return result;
}

TapeVolumes::Ask terminalQuestions() {
    if (!isatty(STDIN_FILENO)) return {};
    return [](const std::string& question, std::string& answer) {
        // Flushed first so that output already written appears before the question, which goes to
        // stderr to stay out of a redirected listing.
        std::fflush(stdout);
        std::fputs(question.c_str(), stderr);
        std::fflush(stderr);
        return static_cast<bool>(std::getline(std::cin, answer));
    };
}

}  // namespace kit::tar
