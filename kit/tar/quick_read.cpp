// Planning the quick read from the directory and carrying it out, tape
// file by tape file, each member checked against the directory as it is
// found.
#include "kit/tar/quick_read.h"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>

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

class QuickRead {
public:
    QuickRead(TarRun& run, MemberHandler& handler, const std::string& word)
        : run_(run), handler_(handler), word_(word), records_(run.tape, run.options.recordSize(), run.volumes) {
        records_.followVolumeEnds(run.options.multiVolume);
    }

    // False when the directory is no use for this tape (said why).
    bool run(const TapeDirectory& directory);

private:
    std::vector<const DirectoryMember*> plan(const TapeDirectory& directory) const;
    bool belongsToTape(const TapeDirectory& directory);
    // One tape file's members of the plan; false when the run cannot go on.
    bool readFile(const DirectoryFile& file, const std::vector<const DirectoryMember*>& members, bool last);
    bool readMember(const DirectoryFile& file, const DirectoryMember& m, std::string& mismatch);
    // The checks after a tape file's members; false when the run cannot go
    // on.
    bool finishFile(const DirectoryFile& file, bool last, bool whole);
    // The tape file from its start, with the selection; names, when given,
    // limit it to those.
    bool readWhole(const DirectoryFile& file, const std::set<std::string, std::less<>>* names = nullptr);
    bool readUnknownAfter(const DirectoryFile& last);
    // Whether archives the directory does not know follow its last tape
    // file; false when the run cannot go on.
    bool followingArchives(const DirectoryFile& last, bool& more);
    bool stopped() const { return run_.report.failed(); }

    TarRun& run_;
    MemberHandler& handler_;
    const std::string& word_;
    RecordReader records_;
    std::unique_ptr<ArchiveReader> reader_;  // open while members of one tape file follow each other
    std::set<TapePlace> handled_;
    SplitName name_;
    bool begun_ = false;
    int64_t counted_ = 0;  // bytes of the stream counted as read
};

std::vector<const DirectoryMember*> QuickRead::plan(const TapeDirectory& directory) const {
    std::unordered_map<std::string_view, size_t> latest;
    SplitName name;
    // The directory holds only members the selection may take: it was
    // loaded so.
    for (size_t i = 0; i < directory.members.size(); ++i) {
        const DirectoryMember& m = directory.members[i];
        splitName(m.name, name);
        if (run_.selection.selects(name, m.type == 'd')) latest[key(m.name)] = i;
    }
    std::vector<size_t> chosen;
    chosen.reserve(latest.size());
    for (const auto& [name, index] : latest) chosen.push_back(index);
    std::sort(chosen.begin(), chosen.end());
    std::vector<const DirectoryMember*> out;
    out.reserve(chosen.size());
    for (size_t index : chosen) out.push_back(&directory.members[index]);
    return out;
}

bool QuickRead::belongsToTape(const TapeDirectory& directory) {
    const DirectoryFile* first = directory.fileAt(1, 0);
    if (directory.identity.length == 0 || !first) return true;
    RecordDigest found;
    media::TapeResult r = records_.firstRecord(seenOf(*first), found);
    if (r.ok() && found == directory.identity) return true;
    run_.report.note("the tape directory " + word_ + " is not this tape's (" +
                     (r.ok() ? std::string("its first archive differs") : r.detail) + "): the whole tape is read");
    return false;
}

bool QuickRead::readWhole(const DirectoryFile& file, const std::set<std::string, std::less<>>* names) {
    reader_.reset();
    TapePlace start{file.volume, file.file, 0, 0};
    if (media::TapeResult r = records_.seek(seenOf(file), start); !r.ok()) {
        run_.report.fatal(r.detail);
        return false;
    }
    PassOver passOver = [&](const TapePlace& place, std::string_view name) {
        if (handled_.count(place) && place.record >= 0) return true;
        return names && !names->count(key(name));
    };
    // What it hands on is handled; the archive is begun once.
    struct Handled : MemberHandler {
        QuickRead& q;
        explicit Handled(QuickRead& quick) : q(quick) {}
        void beginArchive(int volume, long file) override {
            if (!q.begun_) q.handler_.beginArchive(volume, file);
            q.begun_ = true;
        }
        void member(archive* a, archive_entry* entry, const SplitName& name, const TapePlace& place) override {
            q.handled_.insert(place);
            q.handler_.member(a, entry, name, place);
        }
    } handled(*this);
    return scanArchive(run_, records_, handled, nullptr, passOver);
}

bool QuickRead::readMember(const DirectoryFile& file, const DirectoryMember& m, std::string& mismatch) {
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
        int rc = archive_read_next_header(reader_->get(), &entry);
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
        if (!begun_) {
            handler_.beginArchive(file.volume, file.file);
            begun_ = true;
        }
        splitName(memberName(entry), name_);
        handler_.member(reader_->get(), entry, name_, place);
        handled_.insert(place);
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

// The members first, in tape order, then the length of the tape file from
// where the last of them left the tape, so that the tape only goes
// forward; each member is checked where it is found, and a tape file that
// does not fit is read again from its start for whatever was not handled.
bool QuickRead::readFile(const DirectoryFile& file, const std::vector<const DirectoryMember*>& members, bool last) {
    reader_.reset();
    begun_ = false;
    bool whole = false;
    if (file.compressed) {
        run_.report.noteOnce("compressed", tapeFileText(file.volume, file.file) +
                                               " is compressed and cannot be entered in the middle: it is read from "
                                               "its start");
        std::set<std::string, std::less<>> names;
        for (const DirectoryMember* m : members) names.emplace(key(m->name));
        if (!readWhole(file, &names)) return false;
    } else {
        for (const DirectoryMember* m : members) {
            if (interrupted()) {
                run_.report.fatal("interrupted");
                return false;
            }
            if (handled_.count(m->place)) continue;
            std::string mismatch;
            if (!readMember(file, *m, mismatch)) {
                run_.report.note(printable(m->name) + ": not where the tape directory " + word_ + " says (" +
                                 placeText(m->place) + mismatch + "): " + tapeFileText(file.volume, file.file) +
                                 " is read from its start");
                if (!readWhole(file)) return false;
                whole = true;
                break;
            }
            if (stopped()) return false;
        }
    }
    reader_.reset();
    return finishFile(file, last, whole);
}

// Whether the tape file holds what the directory says (else it is read
// again from its start), unless it was read whole; with last, then,
// whether archives the directory does not know follow it, and those.
bool QuickRead::finishFile(const DirectoryFile& file, bool last, bool whole) {
    bool more = false;
    if (!whole) {
        bool matches = false;
        std::string why;
        if (media::TapeResult r = records_.checkFile(seenOf(file), last, matches, more, why); !r.ok()) {
            run_.report.fatal(tapeFileText(file.volume, file.file) + ": " + r.detail);
            return false;
        }
        if (!matches) {
            run_.report.note("the tape directory " + word_ + " does not fit the tape (" + why +
                             "): " + tapeFileText(file.volume, file.file) + " is read from its start");
            if (!readWhole(file)) return false;
            whole = true;
        }
    }
    if (whole && last && !stopped())
        if (!followingArchives(file, more)) return false;
    if (more) return readUnknownAfter(file);
    return !stopped();
}

bool QuickRead::followingArchives(const DirectoryFile& last, bool& more) {
    if (media::TapeResult r = records_.archiveAfter(seenOf(last), more); !r.ok()) {
        run_.report.fatal(tapeFileText(last.volume, last.file + 1) + ": " + r.detail);
        return false;
    }
    return true;
}

// The tape goes on after the directory's last tape file: what follows is
// read in full, as a read without the directory would.
bool QuickRead::readUnknownAfter(const DirectoryFile& last) {
    run_.report.note("the tape holds archives after " + tapeFileText(last.volume, last.file) +
                     " that the tape directory " + word_ + " does not know: they are read in full");
    if (media::TapeResult r = records_.standAt(TapeFileSeen{last.volume, last.file + 1, -1, -1, {}}); !r.ok()) {
        run_.report.fatal(r.detail);
        return false;
    }
    long archives = 0;
    return scanFiles(run_, records_, handler_, nullptr, archives);
}

bool QuickRead::run(const TapeDirectory& directory) {
    if (!belongsToTape(directory)) return false;
    std::vector<const DirectoryMember*> members = plan(directory);
    const DirectoryFile* lastFile = directory.files.empty() ? nullptr : &directory.files.back();
    bool lastRead = false;
    for (size_t at = 0; at < members.size() && !stopped();) {
        size_t end = at;
        while (end < members.size() && members[end]->place.volume == members[at]->place.volume &&
               members[end]->place.file == members[at]->place.file)
            ++end;
        const DirectoryFile* file = directory.fileAt(members[at]->place.volume, members[at]->place.file);
        std::vector<const DirectoryMember*> group(members.begin() + static_cast<long>(at),
                                                  members.begin() + static_cast<long>(end));
        bool last = file == lastFile;
        lastRead = lastRead || last;
        if (!readFile(*file, group, last)) return true;
        at = end;
    }
    // Whether archives follow the directory's last one is looked at once,
    // on from where the tape stands, and only where that costs no change
    // of tape.
    if (!lastRead && lastFile && lastFile->volume == records_.volume() && !stopped())
        finishFile(*lastFile, true, false);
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
    QuickRead quick(run, handler, word);
    if (!quick.run(directory)) scanTape(run, handler);
}

}  // namespace kit::tar
