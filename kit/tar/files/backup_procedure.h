// The backup procedures a create can follow, as the command line names
// them: a generation by date (-G f|i|s, with the dump file -g), or one of
// the archive-bit procedures.
#pragma once

#include <string_view>

namespace kit::tar {

enum class Generation { None, Full, Incremental, SinceFull };
enum class ArchiveBitProcedure { None, Reset, Archive, ArchiveOnly };

struct BackupProcedure {
    Generation generation = Generation::None;
    ArchiveBitProcedure archiveBit = ArchiveBitProcedure::None;
    bool any() const { return generation != Generation::None || archiveBit != ArchiveBitProcedure::None; }
};

// The words, each once: -G's letters and the archive-bit options.
struct GenerationWord {
    Generation generation;
    std::string_view letter;
};
inline constexpr GenerationWord kGenerationWords[] = {
    {Generation::Full, "f"}, {Generation::Incremental, "i"}, {Generation::SinceFull, "s"}};
struct ArchiveBitWord {
    ArchiveBitProcedure procedure;
    std::string_view word;
};
inline constexpr ArchiveBitWord kArchiveBitWords[] = {{ArchiveBitProcedure::Reset, "--reset-archive"},
                                                      {ArchiveBitProcedure::Archive, "--archive"},
                                                      {ArchiveBitProcedure::ArchiveOnly, "--archive-only"}};

inline std::string_view wordOf(Generation g) {
    for (const GenerationWord& w : kGenerationWords)
        if (w.generation == g) return w.letter;
    return {};
}
inline std::string_view wordOf(ArchiveBitProcedure p) {
    for (const ArchiveBitWord& w : kArchiveBitWords)
        if (w.procedure == p) return w.word;
    return {};
}

}  // namespace kit::tar
