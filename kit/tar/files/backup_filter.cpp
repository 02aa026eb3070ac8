// The generations' choices and records.
#include "kit/tar/files/backup_filter.h"

#include <cerrno>
#include <cstring>

#include "kit/common/files.h"
#include "kit/tar/disk/names.h"

namespace kit::tar {

namespace {

// Decides file by file whether a create takes it, and afterwards records what the next backup will
// compare with. load() comes first and settles the kind of choice along with its reference time or
// its marks; wanted() is then asked for the files met, archived() collects new marks, and commit()
// writes the dump file or the archive-bit record. Nothing is written before commit(), so a run
// that stops earlier leaves both as they were. The indexes in seenAt_ are those of bits_ as load()
// read it.
bool notBefore(const timespec& t, const timespec& reference) {
    return t.tv_sec > reference.tv_sec || (t.tv_sec == reference.tv_sec && t.tv_nsec >= reference.tv_nsec);
}

const timespec& later(const timespec& a, const timespec& b) { return notBefore(a, b) ? a : b; }

}  // namespace

bool BackupFilter::loadDump(Generation generation, const std::string& dumpFile, Report& report) {
    dumpWord_ = dumpFile;
    Operand place;
    std::string why;
    if (!resolveOperand(dumpWord_, place, why)) {
        report.fatal(dumpWord_ + ": " + why);
        return false;
    }
    dumpHost_ = place.host;
    writeDump_ = true;
    if (generation == Generation::Full) {  // what the dump file held is replaced unread
        kind_ = Kind::Everything;
        dump_.full = start_;
        return true;
    }
    std::string text;
    int e = kit::readWholeFile(dumpHost_, text);
    DumpTimes times;
    bool usable = e == 0 && parseDump(text, times, why);
    if (e != 0) why = e == ENOENT ? "there is none" : std::strerror(e);
    // With a full backup at 1000 and an incremental one at 2000, an incremental generation
    // compares with 2000 and a second generation with 1000. An incremental time alone serves only
    // the former.
    std::optional<timespec> reference = times.full;
    if (generation == Generation::Incremental && times.incremental)
        reference = times.full ? later(*times.full, *times.incremental) : times.incremental;
    if (usable && !reference) why = "it records no full backup";
    if (!usable || !reference) {
        report.note("the dump file " + dumpWord_ + " cannot be used (" + why + "): a full backup is made");
        kind_ = Kind::Everything;
        // Only the new full time is set; the times read are not copied into dump_. writeDump_
        // stays true, so even a second generation records this backup as a full one.
        dump_.full = start_;
        return true;
    }
    kind_ = Kind::Since;
    reference_ = *reference;
    // Keeps the full time, since commit() replaces the whole file and not just the incremental
    // time.
    dump_ = times;
    if (generation == Generation::Incremental)
        dump_.incremental = start_;
    else
        writeDump_ = false;  // a second generation leaves the reference as it is
    return true;
}

bool BackupFilter::load(const BackupProcedure& procedure, const std::string& dumpFile,
                        const std::string& stateDirectory, Report& report) {
    // File times come from the coarse clock: a file changed after this
    // moment never gets an earlier time than it.
    clock_gettime(CLOCK_REALTIME_COARSE, &start_);
    if (procedure.generation != Generation::None) return loadDump(procedure.generation, dumpFile, report);
    if (procedure.archiveBit == ArchiveBitProcedure::None) return true;
    stateDirectory_ = stateDirectory;
    marking_ = procedure.archiveBit != ArchiveBitProcedure::ArchiveOnly;
    // The old record is not read here: bits_ stays empty and bitsStamp_ holds no file, so
    // updateBits() has to read the record itself at commit().
    if (procedure.archiveBit == ArchiveBitProcedure::Reset) {
        kind_ = Kind::Everything;
        return true;
    }
    std::string why;
    if (!loadBits(stateDirectory, bits_, why, &bitsStamp_)) {
        report.note("the archive-bit record cannot be read (" + why + "): every file is taken as unmarked");
        bits_.clear();
    }
    kind_ = Kind::Unmarked;
    // One flag for each entry known now; entries added later have higher indexes and are looked up
    // in seenElse_.
    if (marking_) seenAt_.assign(bits_.indexes(), false);
    return true;
}

bool BackupFilter::wanted(const struct stat& st) {
    if (kind_ == Kind::None) return true;
    // A time equal to the reference counts as changed, so a file altered in the very tick the last
    // backup began is taken again.
    if (kind_ == Kind::Since) return notBefore(st.st_mtim, reference_) || notBefore(st.st_ctim, reference_);
    BitKey key = bitKey(st);
    // The record holds its entries in the order a walk met them: most
    // files come where the last one left off.
    size_t index =
        next_ < bits_.indexes() && bits_.at(next_).key == key && bits_.at(next_).live ? next_ : bits_.find(key);
    // A file without an entry leaves next_ alone, so a new file in the middle of a walk does not
    // lose the place.
    if (index != ArchiveBits::npos) next_ = index + 1;
    // Noted before the choice is made, so that a file passed over as unchanged also counts as seen
    // and keeps its mark.
    if (marking_) {  // commit() keeps the entries of files seen
        if (index != ArchiveBits::npos)
            seenAt_[index] = true;
        else
            seenElse_.insert(key);
    }
    if (kind_ != Kind::Unmarked) return true;
    return index == ArchiveBits::npos || !stillMarked(bits_.at(index), st);
}

void BackupFilter::archived(const struct stat& st, const std::string& hostPath, bool stable) {
    // A file that changed while it was read gets no new mark, as the archive may not hold its
    // final state.
    if (marking_ && stable) marks_.emplace_back(bitKey(st), bitEntry(st, hostPath));
}

bool BackupFilter::seen(const ArchiveBits& bits, size_t index) const {
    const BitKey& key = bits.at(index).key;
    if (&bits != &bits_) index = bits_.find(key);  // read again: its own indexes
    // find() may give npos, which fails the size check and leaves the answer to seenElse_.
    return (index < seenAt_.size() && seenAt_[index]) || seenElse_.count(key) > 0;
}

void BackupFilter::commit(Report& report) {
    if (writeDump_) {
        if (int e = kit::replaceFile(dumpHost_, formatDump(dump_)); e != 0)
            report.skipped(dumpWord_, std::string("cannot write the dump file: ") + std::strerror(e));
    }
    if (!marking_) return;
    std::string why;
    auto change = [this](ArchiveBits& bits) {
        // Marks are set before the sweep below. Dropping keeps the indexes as they are, so the
        // loop may drop while it counts.
        for (const auto& [key, entry] : marks_) bits.set(key, entry);
        // Entries of files that are gone go with them.
        for (size_t i = 0; i < bits.indexes(); ++i) {
            if (!bits.at(i).live || seen(bits, i)) continue;
            struct stat st;
            // An entry this walk did not meet stays if its path still leads to the same device and
            // inode, so backing up one tree does not clear the marks of another.
            if (lstat(bits.path(i).c_str(), &st) != 0 || !(bitKey(st) == bits.at(i).key)) bits.drop(bits.at(i).key);
        }
    };
    if (!updateBits(stateDirectory_, change, why, &bits_, &bitsStamp_)) report.skipped("archive-bit record", why);
}

}  // namespace kit::tar
