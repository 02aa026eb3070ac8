// TAR.EXE's option words as they are spelled, for the program's table of
// words and for the menus that pass them.
#pragma once

namespace kit::tar {

inline constexpr char kCreateWord[] = "-c";
inline constexpr char kListWord[] = "-t";
inline constexpr char kCompareWord[] = "-d";
inline constexpr char kExtractWord[] = "-x";
inline constexpr char kFindWord[] = "--find";
inline constexpr char kVerifyWord[] = "--verify";
inline constexpr char kVersionWord[] = "+version";
inline constexpr char kVerboseWord[] = "-v";
inline constexpr char kDirectoriesWord[] = "-E";
inline constexpr char kRecordNumbersWord[] = "-R";
inline constexpr char kKeepHiddenWord[] = "-p";
inline constexpr char kKeepTimesWord[] = "-pp";
inline constexpr char kAbsolutePathsWord[] = "-P";
inline constexpr char kNoSubdirectoriesWord[] = "-Y";
inline constexpr char kCompressWord[] = "-z";
inline constexpr char kMultiVolumeWord[] = "-M";
inline constexpr char kIncludeListWord[] = "-T";
inline constexpr char kExcludeListWord[] = "-X";
inline constexpr char kBlockingWord[] = "-b";
inline constexpr char kTapeDirectoryWord[] = "-D";
inline constexpr char kGenerationWord[] = "-G";
inline constexpr char kDumpFileWord[] = "-g";

}  // namespace kit::tar
