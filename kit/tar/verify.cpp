// --verify: the whole tape read through, every record of it (the medium
// checks each record's framing as it reads it), every member's data
// against the digest the tape directory holds for it, every tape file's
// first record and record count against the directory's; told on
// standard output, as differences are: a member whose data or header
// differs, a member or tape file the directory lists that the tape lacks,
// and where the tape could not be read on.  No disk is needed.
#include <algorithm>
#include <map>
#include <vector>

#include "kit/tar/files/content_digest.h"
#include "kit/tar/files/tape_directory.h"
#include "kit/tar/operations.h"
#include "kit/tar/tape_scan.h"

namespace kit::tar {

namespace {

// Checks a tape against its tape directory in one pass. verifyTape() loads the directory, finds
// the tape in it by its first record, rewinds, and lets scanFiles() call one Verifier back for
// members and for tape files. The callbacks mark what they met in seen_ and filesSeen_ and tell
// disagreements through differs(); finish(), which must come last, takes unmarked entries for
// missing and gives the totals. The Verifier refers into the loaded directory, which therefore has
// to outlive it unchanged.
class Verifier : public MemberHandler, public ScanObserver {
public:
    Verifier(TarRun& run, const DirectoryTape& tape) : run_(run), tape_(tape), seen_(tape.members.size(), false) {
        // The keys view the names inside tape.members, so that vector must not change while
        // expected_ is in use; the value is the member's index, which seen_ shares.
        for (size_t i = 0; i < tape.members.size(); ++i)
            expected_.emplace(std::make_pair(tape.members[i].place, std::string_view(tape.members[i].name)), i);
    }

    // Every member, its data read whole.
    void member(archive* a, archive_entry* entry, const SplitName&, const TapePlace& place) override {
        ++read_;
        DirectoryMember found = directoryMember(entry, place);
        auto it = expected_.find(std::make_pair(place, std::string_view(found.name)));
        const DirectoryMember* known = nullptr;
        // An entry is matched once only: a second member with the same place and name finds it
        // marked and counts as unknown. Marking comes before the checks, so a member that differs
        // is not told as missing too.
        if (it != expected_.end() && !seen_[it->second]) {
            seen_[it->second] = true;
            known = &tape_.members[it->second];
        }
        // Settled before reading, since the data passes only once and the hasher must see it from
        // the first block.
        bool hashed = known && known->hasDigest && found.type == 'f';
        std::string problem;
        // The data is read even when no digest is wanted, so that read errors show for unknown
        // members too.
        ContentDigest digest = readData(a, found.size, hashed, problem);
        // Every line is made printable where it is written.
        const std::string& shown = found.name;
        if (!problem.empty()) return differs(shown + ": " + problem + " (" + where(place) + ")");
        if (!known) {
            // tapeFile() gives one note for a tape file the directory lacks, so only an extra
            // member in a known file is a difference.
            if (tape_.fileAt(place.volume, place.file))
                differs(shown + ": not in the tape directory (" + where(place) + ")");
            return;
        }
        // Tested ahead of the digest, so that a changed size or type gives one line and not two.
        if (found.type != known->type || found.size != known->size || found.mtime != known->mtime)
            return differs(shown + ": not as the tape directory says (" + where(place) + ")");
        if (!hashed) {
            if (found.type == 'f') ++undigested_;
            return;
        }
        if (digest != known->digest) return differs(shown + ": contents differ from its digest (" + where(place) + ")");
        ++good_;
    }

    void member(archive_entry*, const TapePlace&) override {}
    void lastMemberCut() override {}

    void tapeFile(const TapeFileSeen& file, bool) override {
        ++files_;
        const std::string name = tapeFileText(file.volume, file.file);
        const DirectoryFile* known = tape_.fileAt(file.volume, file.file);
        if (!known) {
            run_.report.note(name + " is not in the tape directory: its members are read but not checked");
            return;
        }
        filesSeen_.emplace_back(file.volume, file.file);
        if (known->first.length > 0 && known->first != file.first)
            differs(name + ": its first record is not the one the tape directory knows");
        // A negative count on either side skips the comparison: 120 against -1 is no difference,
        // 120 against 119 is.
        if (known->records >= 0 && file.records >= 0 && known->records != file.records)
            differs(name + ": " + std::to_string(file.records) + " records, the tape directory says " +
                    std::to_string(known->records));
    }

    // whole: the tape was read to its end; else stopped says where it
    // could not be read on.
    void finish(bool whole, const std::string& stopped) {
        long missing = 0, unread = 0;
        for (size_t i = 0; i < tape_.members.size(); ++i) {
            if (seen_[i]) continue;
            // After a broken-off read an unmarked member may just lie beyond the stop, so it is
            // counted as unread and not called missing.
            if (!whole) {
                ++unread;
                continue;
            }
            ++missing;
            differs(tape_.members[i].name + ": missing (" + where(tape_.members[i].place) + ")");
        }
        if (whole)
            for (const DirectoryFile& f : tape_.files)
                if (std::find(filesSeen_.begin(), filesSeen_.end(), std::make_pair(f.volume, f.file)) ==
                    filesSeen_.end())
                    differs(tapeFileText(f.volume, f.file) + ": not on the tape");
        // A partial read ends with this note alone: the closing verdict would claim more than was
        // checked.
        if (!whole) {
            run_.report.note("the tape cannot be read on from " + stopped + ": " + std::to_string(unread) +
                             (unread == 1 ? " member" : " members") + " of the tape directory after it not checked");
            return;
        }
        std::string text = "Verified " + std::to_string(read_) + (read_ == 1 ? " member" : " members") + " in " +
                           std::to_string(files_) + (files_ == 1 ? " tape file" : " tape files") + ", " +
                           std::to_string(good_) + " of them by their digests: ";
        // Missing members went through differs() too, so "5 problems (2 missing)" means those 2
        // and 3 others.
        if (differing_ == 0)
            text += "the tape is as the tape directory says.";
        else
            text += std::to_string(differing_) + (differing_ == 1 ? " problem" : " problems") +
                    (missing > 0 ? " (" + std::to_string(missing) + " missing)." : ".");
        if (undigested_ > 0)
            text.append(" ")
                .append(std::to_string(undigested_))
                .append(undigested_ == 1 ? " file has" : " files have")
                .append(" no digest to be checked by (-t with -D does not make them).");
        run_.report.line(text);
    }

private:
    // The member's data to its end, as its digest was made: the holes of a
    // sparse file as zeros.
    ContentDigest readData(archive* a, int64_t size, bool hashed, std::string& problem) {
        const void* block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        int64_t done = 0;
        // A failed read leaves the hasher partly fed, so each digest starts with a reset;
        // otherwise one bad member would spoil the next one's digest.
        if (hashed) hasher_.reset();
        for (;;) {
            int rc = archive_read_data_block(a, &block, &length, &offset);
            if (rc == ARCHIVE_EOF) break;
            // libarchive's codes fall as they grow more severe: a warning does not end the read,
            // only a code below ARCHIVE_WARN does.
            if (rc < ARCHIVE_WARN) {
                const char* why = archive_error_string(a);
                problem = std::string("its data cannot be read: ") + (why ? why : "error");
                return {};
            }
            if (!hashed) continue;
            // Blocks skip the holes: with done at 1024 and the next block at 4096, 3072 zeros are
            // hashed first. Adjoining blocks give 0 and add nothing.
            zeros(offset - done);
            hasher_.update(block, length);
            done = offset + static_cast<int64_t>(length);
        }
        if (!hashed) return {};
        // A hole at the end has no block after it, so the entry's size tells how many zeros
        // remain.
        zeros(size - done);
        return hasher_.finish();
    }
    void zeros(int64_t n) {
        static const std::vector<uint8_t> none(1 << 16, 0);
        // For n = 100000 this feeds 65536 zeros, then 34464; n then falls below 0 and the loop
        // ends. An n of 0 or less feeds nothing.
        for (; n > 0; n -= static_cast<int64_t>(none.size()))
            hasher_.update(none.data(), n < static_cast<int64_t>(none.size()) ? static_cast<size_t>(n) : none.size());
    }
    void differs(const std::string& line) {
        ++differing_;
        run_.report.line(line);
        run_.report.differed();
    }
    static std::string where(const TapePlace& place) {
        std::string text = placeText(place);
        return text.substr(0, text.size() - 2);
    }

    TarRun& run_;
    const DirectoryTape& tape_;
    std::map<std::pair<TapePlace, std::string_view>, size_t> expected_;
    std::vector<bool> seen_;
    std::vector<std::pair<int, long>> filesSeen_;
    ContentHasher hasher_;
    long read_ = 0, good_ = 0, undigested_ = 0, differing_ = 0, files_ = 0;
};

}  // namespace

void verifyTape(TarRun& run) {
    const std::string& word = run.options.tapeDirectoryFile;
    Operand path;
    std::string why;
    TapeDirectory directory;
    bool exists = false;
    if (!resolveOperand(word, path, why) || !loadDirectory(path.host, directory, exists, why)) {
        run.report.fatal("the tape directory " + word + " cannot be read (" + why + "): nothing to verify the tape by");
        return;
    }
    for (const std::string& note : directory.notes) run.report.note("the tape directory " + word + ": " + note);
    RecordReader records(run.tape, run.options.recordSize(), run.volumes);
    RecordDigest identity;
    if (media::TapeResult r = records.firstRecord(TapeFileSeen{1, 0, -1, -1, {}}, identity); !r.ok()) {
        run.report.fatal(r.detail);
        return;
    }
    const DirectoryTape* tape = directory.tapeFor(identity);
    if (!tape) {
        run.report.fatal("the tape directory " + word + " does not know this tape (" + tapeText(identity) +
                         "): nothing to verify it by");
        return;
    }
    // Every member, dot files too.
    TarOptions everything = run.options;
    everything.keepHidden = true;
    Selection all;
    if (!all.load(everything, run.report)) return;
    TarRun whole{everything, run.tape, all, run.report, run.env, run.volumes};
    Verifier verifier(whole, *tape);
    records.countEverything(true);
    // firstRecord() has already read from the tape, and the scan has to meet that record again.
    if (media::TapeResult r = records.rewind(); !r.ok()) {
        run.report.fatal(r.detail);
        return;
    }
    long archives = 0;
    // The verifier goes in twice, as the handler of members and as the observer of tape files.
    bool read = scanFiles(whole, records, verifier, &verifier, archives);
    // The reader's position after the scan is where it stopped; finish() uses it only when the
    // read was not whole.
    verifier.finish(read, tapeFileText(records.volume(), records.fileNumber()) + ", record " +
                              std::to_string(records.recordsRead()));
}

}  // namespace kit::tar
