// The words of the tape kit's two programs, and the fixed argument blocks
// (program name, NUL, argument text, NUL, NUL) that carry them.
#pragma once

// TAR.EXE
constexpr char tarVersionWord[] = "+version";
constexpr char tarCreateWord[] = "-c";
constexpr char tarListWord[] = "-t";
constexpr char tarCompareWord[] = "-d";
constexpr char tarExtractWord[] = "-x";
constexpr char reportFilesWord[] = "-v";
constexpr char reportDirectoriesWord[] = "-E";
constexpr char recordNumbersWord[] = "-R";
constexpr char extendedAttributesWord[] = "-p";
constexpr char timeStampsWord[] = "-pp";
constexpr char multiVolumeWord[] = "-M";
constexpr char tapeDirectoryWord[] = "-D";
constexpr char compressWord[] = "-z";
constexpr char noSubdirectoriesWord[] = "-Y";
constexpr char absolutePathsWord[] = "-P";
constexpr char includeWord[] = "-T";
constexpr char excludeWord[] = "-X";
constexpr char blockingWord[] = "-b";
constexpr char firstGenerationWord[] = "-G f";
constexpr char incrementalWord[] = "-G i";
constexpr char secondGenerationWord[] = "-G s";
constexpr char dumpFileWord[] = "-g";
constexpr char resetArchiveWord[] = "--reset-archive";
constexpr char archiveWord[] = "--archive";
constexpr char archiveOnlyWord[] = "--archive-only";

// TAPE.EXE (the first word of its argument text)
constexpr char tapeLoadWord[] = "LOAD";
constexpr char tapeInquireWord[] = "INQ";
constexpr char tapeUnloadWord[] = "UNLOAD";
constexpr char tapeBlockSizeWord[] = "BLOCKSIZE";
constexpr char tapeRetensionWord[] = "RET";
constexpr char tapeRewindWord[] = "REW";
constexpr char tapeEraseWord[] = "ERASE";
constexpr char tapeFileWord[] = "FILE";
constexpr char tapeBlockWord[] = "BLOCK";
constexpr char tapeEndWord[] = "END";
constexpr char tapeTellWord[] = "TELL";
constexpr char tapeMarkWord[] = "MARK";

// Fixed argument blocks; the literal's own NUL is the block's last one.
constexpr char tarVersionBlock[] = "TAR.EXE\0+version\0";
constexpr char tapeLoadBlock[] = "TAPE.EXE\0LOAD\0";
constexpr char tapeInquireBlock[] = "TAPE.EXE\0INQ\0";
constexpr char tapeUnloadBlock[] = "TAPE.EXE\0UNLOAD\0";
constexpr char tapeRetensionBlock[] = "TAPE.EXE\0RET\0";
constexpr char tapeRewindBlock[] = "TAPE.EXE\0REW\0";
constexpr char tapeEraseBlock[] = "TAPE.EXE\0ERASE\0";
constexpr char tapeEndBlock[] = "TAPE.EXE\0END\0";
constexpr char tapeTellBlock[] = "TAPE.EXE\0TELL\0";
constexpr char tapeMarkBlock[] = "TAPE.EXE\0MARK\0";

// The bare program names that argument formats may begin with.
constexpr int tarNameLength = 7;   // "TAR.EXE"
constexpr int tapeNameLength = 8;  // "TAPE.EXE"
