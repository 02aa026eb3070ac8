// The words of the tape kit's two programs that the menus compare the
// switch fields with or pass as commands: the kit's own spellings.
#pragma once

#include "kit/tape/tape_words.h"
#include "kit/tar/tar_words.h"

// TAR.EXE switches: a switch field is on when it holds exactly its word.
inline constexpr auto& reportFilesWord = kit::tar::kVerboseWord;
inline constexpr auto& reportDirectoriesWord = kit::tar::kDirectoriesWord;
inline constexpr auto& recordNumbersWord = kit::tar::kRecordNumbersWord;
inline constexpr auto& extendedAttributesWord = kit::tar::kKeepHiddenWord;
inline constexpr auto& timeStampsWord = kit::tar::kKeepTimesWord;
inline constexpr auto& multiVolumeWord = kit::tar::kMultiVolumeWord;
inline constexpr auto& tapeDirectoryWord = kit::tar::kTapeDirectoryWord;
inline constexpr auto& compressWord = kit::tar::kCompressWord;
inline constexpr auto& noSubdirectoriesWord = kit::tar::kNoSubdirectoriesWord;
inline constexpr auto& absolutePathsWord = kit::tar::kAbsolutePathsWord;
inline constexpr auto& includeWord = kit::tar::kIncludeListWord;
inline constexpr auto& excludeWord = kit::tar::kExcludeListWord;

// TAR.EXE at start-up; TAPE.EXE commands (the first word of its argument text).
inline constexpr auto& tarVersionWord = kit::tar::kVersionWord;
inline constexpr auto& tapeLoadWord = kit::tape::kLoadWord;
inline constexpr auto& tapeInquireWord = kit::tape::kInquireWord;
inline constexpr auto& tapeUnloadWord = kit::tape::kUnloadWord;
inline constexpr auto& tapeBlockSizeWord = kit::tape::kBlockSizeWord;
inline constexpr auto& tapeRetensionWord = kit::tape::kRetensionWord;
inline constexpr auto& tapeRewindWord = kit::tape::kRewindWord;
inline constexpr auto& tapeEraseWord = kit::tape::kEraseWord;
inline constexpr auto& tapeFileWord = kit::tape::kFileWord;
inline constexpr auto& tapeBlockWord = kit::tape::kBlockWord;
inline constexpr auto& tapeEndWord = kit::tape::kEndWord;
inline constexpr auto& tapeTellWord = kit::tape::kTellWord;
inline constexpr auto& tapeMarkWord = kit::tape::kMarkWord;
