// The generations' choices and records.
#include "kit/tar/files/backup_filter.h"

#include <cerrno>
#include <cstring>

#include "kit/common/files.h"
#include "kit/tar/disk/names.h"

namespace kit::tar {

namespace {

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
    std::optional<timespec> reference = times.full;
    if (generation == Generation::Incremental && times.incremental)
        reference = times.full ? later(*times.full, *times.incremental) : times.incremental;
    if (usable && !reference) why = "it records no full backup";
    if (!usable || !reference) {
        report.note("the dump file " + dumpWord_ + " cannot be used (" + why + "): a full backup is made");
        kind_ = Kind::Everything;
        dump_.full = start_;
        return true;
    }
    kind_ = Kind::Since;
    reference_ = *reference;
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
    if (marking_) seen_.reserve(bits_.size() + bits_.size() / 8);
    return true;
}

bool BackupFilter::wanted(const struct stat& st) {
    if (kind_ == Kind::None) return true;
    if (kind_ == Kind::Since) return notBefore(st.st_mtim, reference_) || notBefore(st.st_ctim, reference_);
    BitKey key = bitKey(st);
    if (marking_) seen_.insert(key);  // commit() keeps the entries of files seen
    if (kind_ != Kind::Unmarked) return true;
    auto it = bits_.find(key);
    return it == bits_.end() || !stillMarked(it->second, st);
}

void BackupFilter::archived(const struct stat& st, const std::string& hostPath, bool stable) {
    if (marking_ && stable) marks_[bitKey(st)] = bitEntry(st, hostPath);
}

void BackupFilter::commit(Report& report) {
    if (writeDump_) {
        if (int e = kit::replaceFile(dumpHost_, formatDump(dump_)); e != 0)
            report.skipped(dumpWord_, std::string("cannot write the dump file: ") + std::strerror(e));
    }
    if (!marking_) return;
    std::string why;
    auto change = [this](ArchiveBits& bits) {
        for (auto& [key, entry] : marks_) bits[key] = entry;
        // Entries of files that are gone go with them.
        std::erase_if(bits, [this](const auto& item) {
            if (seen_.count(item.first)) return false;
            struct stat st;
            return lstat(item.second.path.c_str(), &st) != 0 || !(bitKey(st) == item.first);
        });
    };
    if (!updateBits(stateDirectory_, change, why, &bits_, &bitsStamp_)) report.skipped("archive-bit record", why);
}

}  // namespace kit::tar
