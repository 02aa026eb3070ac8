// Planning the quick read from the directory and carrying it out.  The
// tape in the drive is found among the directory's tapes by its first
// record.  The latest copy of each selected name is read where it lies,
// and each tape file read from is checked: its first record, each member
// where it is found, its record count; the last tape file the directory
// covers is checked as well.  A tape is written only at its end, so the
// tape files between those checked are what the directory says when the
// later ones are.  What the directory does not cover (tape files before,
// between or after its own) is read as a sequential read reads it; from a
// tape file that does not fit, the tape is read on from the last one that
// did, and a name whose copy there was not found is taken from the latest
// copy before.
#include "kit/tar/quick_read.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "kit/common/printable.h"
#include "kit/tar/files/tape_directory.h"
#include "kit/tar/records/archive_stream.h"

namespace kit::tar {

using media::TapeResult;

namespace {

std::string_view key(std::string_view name) {
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    return name;
}

TapeFileSeen seenOf(const DirectoryFile& f) { return TapeFileSeen{f.volume, f.file, f.records, f.locator, {}}; }
TapePlace startOf(int volume, long file) { return TapePlace{volume, file, -1, 0}; }

using Names = std::set<std::string, std::less<>>;

class QuickRead {
public:
    QuickRead(TarRun& run, MemberHandler& handler, const std::string& word)
        : run_(run), handler_(handler), word_(word), records_(run.tape, run.options.recordSize(), run.volumes) {
        records_.followVolumeEnds(run.options.multiVolume);
    }

    // False when the directory knows no tape like the one in the drive
    // (said why): the whole tape is read instead.
    bool run(const TapeDirectory& directory);

private:
    // For each tape file, the members (their indexes, in tape order) that
    // hold the latest copy of each selected name among the tape files
    // before bound; with limits, of those names only, each below its own
    // bound.
    using Plan = std::vector<std::vector<size_t>>;
    Plan plan(size_t bound, const std::map<std::string, size_t, std::less<>>* limits = nullptr) const;
    const DirectoryTape* tapeInDrive(const TapeDirectory& directory);
    // The tape files before tape file i that the directory does not cover.
    bool readUncoveredBefore(size_t i);
    // Tape file i: its first record, the members, its record count.  False
    // with why when it does not fit the directory, or when the run cannot
    // go on.
    bool visit(size_t i, const std::vector<size_t>& members, std::string& why);
    bool readMember(size_t i, const DirectoryMember& m, std::string& mismatch);
    // Archive after archive from the tape file at from, as a sequential
    // read reads them, until the tape file until (none: the end of data);
    // names, when given, limit what is handed on.  The first archive read
    // has note said before it.  False when the run cannot go on.
    bool readSpan(const TapePlace& from, const DirectoryFile* until, const std::string& note,
                  const Names* names = nullptr);
    // Tape file i alone, for the names.
    bool readWhole(size_t i, const Names& names);
    // Tape file i did not fit: the tape from after the last that did
    // (verified; -1: none), and what the names planned there then lack.
    void readOnAfter(long verified, const std::string& why);
    void fallBack(long verified);
    void handOn(archive* a, archive_entry* entry, const SplitName& name, const TapePlace& place,
                const TapePlace& archiveStart);
    TapePlace archiveStart(size_t i) const;
    bool stopped() const { return run_.report.failed(); }

    TarRun& run_;
    MemberHandler& handler_;
    const std::string& word_;
    RecordReader records_;
    const DirectoryTape* tape_ = nullptr;
    RecordDigest identity_;       // the first record of the tape in the drive
    std::vector<size_t> fileOf_;  // of each member, the index of its tape file
    Names planned_;               // the names the first plan reads
    // Of each name a copy was handed on of, where the latest of them lies:
    // an older copy is never handed on after it.
    std::map<std::string, TapePlace, std::less<>> resolved_;
    std::unique_ptr<ArchiveReader> reader_;  // open while members of one tape file follow each other
    std::set<TapePlace> handled_;
    std::set<TapePlace> begun_;  // the archives members were handed on from
    SplitName name_;
    int64_t counted_ = 0;  // bytes of the stream counted as read
};

QuickRead::Plan QuickRead::plan(size_t bound, const std::map<std::string, size_t, std::less<>>* limits) const {
    std::unordered_map<std::string_view, size_t> latest;
    SplitName name;
    // The directory holds only members the selection may take: it was
    // loaded so.
    for (size_t i = 0; i < tape_->members.size() && fileOf_[i] < bound; ++i) {
        const DirectoryMember& m = tape_->members[i];
        if (limits) {
            auto limit = limits->find(key(m.name));
            if (limit == limits->end() || fileOf_[i] >= limit->second) continue;
        }
        splitName(m.name, name);
        if (run_.selection.takes(name, m.type == 'd')) latest[key(m.name)] = i;
    }
    std::vector<size_t> chosen;
    chosen.reserve(latest.size());
    for (const auto& [name, index] : latest) chosen.push_back(index);
    std::sort(chosen.begin(), chosen.end());
    Plan out(tape_->files.size());
    for (size_t index : chosen) out[fileOf_[index]].push_back(index);
    return out;
}

const DirectoryTape* QuickRead::tapeInDrive(const TapeDirectory& directory) {
    // The beginning of a tape is where any of them began.
    TapeFileSeen beginning{1, 0, -1, -1, {}};
    for (const DirectoryTape& tape : directory.tapes)
        if (tape.files[0].volume == 1 && tape.files[0].file == 0 && tape.files[0].locator >= 0)
            beginning.locator = tape.files[0].locator;
    if (media::TapeResult r = records_.firstRecord(beginning, identity_); !r.ok()) {
        run_.report.note("the tape directory " + word_ + " cannot be used (" + r.detail + "): the whole tape is read");
        return nullptr;
    }
    const DirectoryTape* tape = directory.tapeFor(identity_);
    if (!tape)
        run_.report.note("the tape directory " + word_ + " does not know this tape (" + tapeText(identity_) +
                         "): the whole tape is read");
    return tape;
}

TapePlace QuickRead::archiveStart(size_t i) const {
    while (i > 0 && tape_->files[i - 1].continues) --i;
    return startOf(tape_->files[i].volume, tape_->files[i].file);
}

void QuickRead::handOn(archive* a, archive_entry* entry, const SplitName& name, const TapePlace& place,
                       const TapePlace& start) {
    if (begun_.insert(start).second) handler_.beginArchive(start.volume, start.file);
    handled_.insert(place);
    auto [latest, fresh] = resolved_.try_emplace(std::string(key(memberName(entry))), place);
    if (!fresh && latest->second < place) latest->second = place;
    handler_.member(a, entry, name, place);
}

bool QuickRead::readSpan(const TapePlace& from, const DirectoryFile* until, const std::string& note,
                         const Names* names) {
    reader_.reset();
    if (media::TapeResult r = records_.standAt(TapeFileSeen{from.volume, from.file, -1, -1, {}}); !r.ok()) {
        run_.report.fatal(r.detail);
        return false;
    }
    PassOver passOver = [&](const TapePlace& place, std::string_view name) {
        if (handled_.count(place) && place.record >= 0) return true;
        if (names && !names->count(key(name))) return true;
        auto latest = resolved_.find(key(name));
        return latest != resolved_.end() && place < latest->second;
    };
    // What it hands on is handled; each archive is begun once, when a
    // member of it is handed on.
    struct Handled : MemberHandler {
        QuickRead& q;
        TapePlace start;
        explicit Handled(QuickRead& quick) : q(quick) {}
        void beginArchive(int volume, long file) override { start = startOf(volume, file); }
        void headerFacts(const HeaderFacts& facts) override { q.handler_.headerFacts(facts); }
        void member(archive* a, archive_entry* entry, const SplitName& name, const TapePlace& place) override {
            q.handOn(a, entry, name, place, start);
        }
    } handled(*this);
    bool said = note.empty();
    for (;;) {
        if (interrupted()) {
            run_.report.fatal("interrupted");
            return false;
        }
        bool found = false;
        if (!nextTapeFile(run_, records_, found)) return false;
        if (!found) return true;
        if (until && !(startOf(records_.volume(), records_.fileNumber()) < startOf(until->volume, until->file)))
            return true;
        if (!said) run_.report.note(note);
        said = true;
        if (!scanArchive(run_, records_, handled, nullptr, passOver)) return false;
    }
}

bool QuickRead::readWhole(size_t i, const Names& names) {
    const DirectoryFile& f = tape_->files[i];
    const DirectoryFile* next = i + 1 < tape_->files.size() ? &tape_->files[i + 1] : nullptr;
    return readSpan(startOf(f.volume, f.file), next, "", &names);
}

bool QuickRead::readUncoveredBefore(size_t i) {
    const DirectoryFile& f = tape_->files[i];
    TapePlace from = startOf(1, 0);
    if (i > 0) {
        const DirectoryFile& before = tape_->files[i - 1];
        if (before.continues) return true;
        from = startOf(before.volume, before.file + 1);
    }
    if (from == startOf(f.volume, f.file)) return true;
    return readSpan(from, &f,
                    "the tape holds archives from " + tapeFileText(from.volume, from.file) + " on, before " +
                        tapeFileText(f.volume, f.file) + ", that the tape directory " + word_ +
                        " does not know: they are read in full");
}

bool QuickRead::readMember(size_t i, const DirectoryMember& m, std::string& mismatch) {
    const DirectoryFile& file = tape_->files[i];
    bool goOn = reader_ && records_.volume() == m.place.volume && records_.fileNumber() == m.place.file &&
                m.place.record <= records_.recordsRead();
    if (!goOn) {
        reader_.reset();
        if (media::TapeResult r = records_.seek(seenOf(file), m.place); !r.ok()) {
            mismatch = r.detail;
            return false;
        }
        counted_ = records_.streamBytes();
        reader_ = std::make_unique<ArchiveReader>(records_);
        std::string why;
        if (!reader_->open(why, true)) {
            mismatch = reader_->mediumFailure().ok() ? "no tar header there" : reader_->mediumFailure().detail;
            return false;
        }
    }
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = reader_->nextHeader(&entry);
        if (rc < ARCHIVE_WARN || rc == ARCHIVE_EOF) {
            mismatch = !reader_->mediumFailure().ok() ? reader_->mediumFailure().detail
                       : rc == ARCHIVE_EOF            ? "the archive ends before it"
                                                      : "no tar header there";
            return false;
        }
        TapePlace place = reader_->headerPlace();
        if (place < m.place && goOn) continue;  // a member between, not asked for
        if (place != m.place) {
            mismatch = "another member lies there";
            return false;
        }
        DirectoryMember found = directoryMember(entry, place);
        if (!sameName(found.name, m.name) || found.type != m.type || found.size != m.size || found.mtime != m.mtime) {
            mismatch = "the member there is " + printable(found.name);
            return false;
        }
        splitName(memberName(entry), name_);
        run_.selection.selects(name_, m.type == 'd');
        handler_.headerFacts(reader_->facts());
        handOn(reader_->get(), entry, name_, place, archiveStart(i));
        if (records_.streamBytes() > counted_)
            run_.report.progress().bytes(static_cast<uint64_t>(records_.streamBytes() - counted_));
        counted_ = records_.streamBytes();
        if (!reader_->mediumFailure().ok()) {
            run_.report.fatal(tapeFileText(records_.volume(), records_.fileNumber()) + ": " +
                              reader_->mediumFailure().detail);
        }
        return true;
    }
}

// The first record before the members and the record count after them,
// so that the tape only goes forward.
bool QuickRead::visit(size_t i, const std::vector<size_t>& members, std::string& why) {
    const DirectoryFile& f = tape_->files[i];
    const std::string where = tapeFileText(f.volume, f.file);
    reader_.reset();
    if (f.first.length > 0) {
        RecordDigest first = identity_;
        if (f.volume != 1 || f.file != 0) {
            media::TapeResult r = records_.firstRecord(seenOf(f), first);
            if (r.condition == media::TapeCondition::Invalid) {
                why = r.detail;
                return false;
            }
            if (!r.ok()) {
                run_.report.fatal(where + ": " + r.detail);
                return false;
            }
        }
        if (first != f.first) {
            why = where + " does not begin as it did";
            return false;
        }
    }
    if (f.compressed && !members.empty()) {
        run_.report.noteOnce("compressed",
                             where + " is compressed and cannot be entered in the middle: it is read from its start");
        Names names;
        for (size_t m : members) names.emplace(key(tape_->members[m].name));
        if (!readWhole(i, names)) return false;
    }
    for (size_t index : f.compressed ? std::vector<size_t>() : members) {
        const DirectoryMember& m = tape_->members[index];
        if (interrupted()) {
            run_.report.fatal("interrupted");
            return false;
        }
        if (handled_.count(m.place)) continue;
        std::string mismatch;
        if (!readMember(i, m, mismatch)) {
            why = printable(m.name) + " is not where it says (" + placeText(m.place) + mismatch + ")";
            return false;
        }
        if (stopped()) return false;
    }
    reader_.reset();
    bool matches = false, more = false;
    if (media::TapeResult r = records_.checkFile(seenOf(f), false, matches, more, why); !r.ok()) {
        run_.report.fatal(where + ": " + r.detail);
        return false;
    }
    return matches;
}

void QuickRead::readOnAfter(long verified, const std::string& why) {
    TapePlace from = startOf(1, 0);
    if (verified >= 0) {
        const DirectoryFile& last = tape_->files[static_cast<size_t>(verified)];
        from = last.continues ? archiveStart(static_cast<size_t>(verified)) : startOf(last.volume, last.file + 1);
    }
    run_.report.note("the tape directory " + word_ + " does not fit the tape (" + why + "): the tape is read on from " +
                     tapeFileText(from.volume, from.file) + " as without it");
    readSpan(from, nullptr, "");
}

// The names planned that no copy was found of: each from its latest copy
// in the tape files up to the last that fitted, or before the one tried.
void QuickRead::fallBack(long verified) {
    std::map<std::string, size_t, std::less<>> limits;
    for (const std::string& name : planned_)
        if (!resolved_.count(name)) limits.emplace(name, static_cast<size_t>(verified + 1));
    while (!limits.empty() && !stopped()) {
        Plan again = plan(static_cast<size_t>(verified + 1), &limits);
        bool any = false;
        for (size_t i = 0; i < again.size() && !stopped(); ++i) {
            Names names;
            for (size_t index : again[i]) {
                std::string_view name = key(tape_->members[index].name);
                limits[std::string(name)] = i;
                names.emplace(name);
                any = true;
            }
            for (size_t index : again[i]) {
                std::string mismatch;
                if (tape_->files[i].compressed || !readMember(i, tape_->members[index], mismatch)) {
                    reader_.reset();
                    if (!readWhole(i, names)) return;
                    break;
                }
                if (stopped()) return;
            }
        }
        reader_.reset();
        std::erase_if(limits, [&](const auto& entry) { return resolved_.count(entry.first) > 0; });
        if (!any) break;
    }
}

bool QuickRead::run(const TapeDirectory& directory) {
    tape_ = tapeInDrive(directory);
    if (!tape_) return false;
    const std::vector<DirectoryFile>& files = tape_->files;
    fileOf_.assign(tape_->members.size(), 0);
    for (size_t m = 0, f = 0; m < tape_->members.size(); ++m) {
        const TapePlace& p = tape_->members[m].place;
        while (f + 1 < files.size() && (files[f].volume != p.volume || files[f].file != p.file)) ++f;
        fileOf_[m] = f;
    }
    Plan members = plan(files.size());
    for (const std::vector<size_t>& inFile : members)
        for (size_t m : inFile) planned_.emplace(key(tape_->members[m].name));
    long verified = -1;
    for (size_t i = 0; i < files.size(); ++i) {
        if (stopped() || !readUncoveredBefore(i)) return true;
        if (members[i].empty() && i + 1 < files.size()) continue;
        std::string why;
        if (!visit(i, members[i], why)) {
            if (stopped()) return true;
            readOnAfter(verified, why);
            fallBack(verified);
            return true;
        }
        verified = static_cast<long>(i);
    }
    const DirectoryFile& last = files.back();
    if (!stopped())
        readSpan(startOf(last.volume, last.file + 1), nullptr,
                 "the tape holds archives after " + tapeFileText(last.volume, last.file) + " that the tape directory " +
                     word_ + " does not know: they are read in full");
    return true;
}

}  // namespace

bool narrowSelection(const TarOptions& options) { return !options.fileSpecs.empty() || !options.includeLists.empty(); }

void readThroughDirectory(TarRun& run, MemberHandler& handler) {
    const std::string& word = run.options.tapeDirectoryFile;
    Operand path;
    std::string why;
    if (!resolveOperand(word, path, why)) {
        run.report.fatal(word + ": " + why);
        return;
    }
    TapeDirectory directory;
    bool exists = false;
    // Only the members the selection may take are kept.
    auto keep = [&run](std::string_view name) { return run.selection.mayTake(name); };
    if (!loadDirectory(path.host, directory, exists, why, keep)) {
        run.report.note("the tape directory " + word + " cannot be used (" + why + "): the whole tape is read" +
                        (exists ? " (-t with -D makes it again)" : ""));
        scanTape(run, handler);
        return;
    }
    for (const std::string& note : directory.notes) run.report.note("the tape directory " + word + ": " + note);
    QuickRead quick(run, handler, word);
    if (!quick.run(directory)) scanTape(run, handler);
}

}  // namespace kit::tar
