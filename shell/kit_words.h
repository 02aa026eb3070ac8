// The words of the tape kit's two programs that the menus compare the
// switch fields with or pass as commands.
#pragma once

// TAR.EXE switches: a switch field is on when it holds exactly its word.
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

// TAR.EXE at start-up; TAPE.EXE commands (the first word of its argument text).
constexpr char tarVersionWord[] = "+version";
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
