// Runs of equal records added, joined, and turned into places.
#include "kit/tar/records/record_runs.h"

namespace kit::tar {

void RecordRuns::restart(int64_t start, Origin origin) {
    runs_.clear();
    end_ = start;
    oneSize_ = true;
    origin_ = origin;
}

void RecordRuns::add(const TapePlace& at, size_t size, long per, long count, size_t lead) {
    // Once a size differs this stays false until restart(), even after placeOf() has dropped the
    // earlier runs.
    if (!runs_.empty() && runs_.front().size != size) oneSize_ = false;
    bool joins = false;
    // A lead always opens a new run, since endAtLast() and placeOf() take it off a run's first
    // record only.
    if (!runs_.empty() && lead == 0) {
        const RecordRun& run = runs_.back();
        joins = run.size == size && run.perRecord == per && run.volume == at.volume && run.file == at.file;
    }
    if (joins)
        runs_.back().count += count;
    else
        runs_.push_back(RecordRun{end_, at.record, size, count, per, at.volume, at.file, lead});
    endAtLast();
}

// Needs a run already there, if only one add() opened with a count of 0.
void RecordRuns::extend(long count) {
    runs_.back().count += count;
    endAtLast();
}

void RecordRuns::endAtLast() {
    const RecordRun& run = runs_.back();
    // With size 10240, lead 1024 and count 1 the stream gains 9216 bytes; with count 0 this is
    // negative and the end stays at start.
    const int64_t held = static_cast<int64_t>(run.size) * run.count - static_cast<int64_t>(run.lead);
    end_ = run.start + (held > 0 ? held : 0);
}

TapePlace RecordRuns::placeOf(int64_t offset, int volume, long file) {
    while (runs_.size() > 1 && runs_[1].start <= offset) runs_.pop_front();
    TapePlace place{volume, file, -1, 0};
    if (runs_.empty()) return place;
    // An offset past the last run is placed as if its records went on.
    const RecordRun& run = runs_.front();
    place.volume = run.volume;
    place.file = run.file;
    int64_t into = offset - run.start + static_cast<int64_t>(run.lead);
    int64_t index = into / static_cast<int64_t>(run.size);
    long within = static_cast<long>(into % static_cast<int64_t>(run.size));
    if (run.firstRecord < 0 || run.perRecord <= 0) {
        place.offset = within;
        return place;
    }
    // With size 10240, perRecord 20 and firstRecord 4, into 11540 gives index 1, within 1300,
    // medium 512: record 26, offset 276.
    long medium = static_cast<long>(run.size) / run.perRecord;
    place.record = run.firstRecord + static_cast<long>(index) * run.perRecord + within / medium;
    place.offset = within % medium;
    return place;
}

}  // namespace kit::tar
