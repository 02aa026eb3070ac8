// The volumes of a multi-volume archive as TAR.EXE finds them: for a
// virtual tape the image files named from the first (tape.tap, tape-2.tap,
// tape-3.tap, ...), made blank when written and missing; for a drive the
// tapes the user loads.  On a terminal the user is asked for each volume
// ("Prepare volume #N ... and press Enter") and may quit instead; without
// one the images are used as they are, and a drive cannot change tapes.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "kit/tar/output/report.h"
#include "kit/opener/tape_open.h"
#include "tape_records.h"

namespace kit::tar {

// The image of volume n: "tape.tap" gives "tape-2.tap", "tape" "tape-2".
std::string volumeImageName(const std::string& first, int n);

class TapeVolumes : public VolumeChanger {
public:
    // Asks a question and gives the answer's line; false at the end of input.
    using Ask = std::function<bool(const std::string& question, std::string& answer)>;

    // first: volume 1, opened from env for access; ask: empty without a
    // terminal.
    TapeVolumes(const media::TapeEnvironment& env, media::TapeMedium& first, media::TapeAccess access, Report& report,
                Ask ask);
    ~TapeVolumes() override;

    bool offer(int n, std::string& why) override;
    media::TapeResult mount(int n, media::TapeMedium*& tape) override;
    // Closes the volumes it opened; the first is its owner's.
    media::TapeResult closeAll();

private:
    // Whether the volumes are images (else tapes changed in one drive);
    // asked of the first volume when another is first wanted.
    bool images();
    std::string nameOf(int n) const;

    media::TapeEnvironment env_;
    media::TapeMedium& first_;
    media::TapeAccess access_;
    Report& report_;
    Ask ask_;
    std::optional<bool> images_;
    int loaded_ = 1;  // the volume a drive holds
    std::map<int, media::OpenedTape> opened_;
};

// The terminal's question: on standard error, the answer from standard
// input; empty when standard input is no terminal.
TapeVolumes::Ask terminalQuestions();

}  // namespace kit::tar
