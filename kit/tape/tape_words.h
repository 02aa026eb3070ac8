// TAPE.EXE's words as they are spelled, for the program's table of words
// and for the menus that pass them.
#pragma once

namespace kit::tape {

inline constexpr char kLoadWord[] = "LOAD";
inline constexpr char kUnloadWord[] = "UNLOAD";
inline constexpr char kInquireWord[] = "INQ";
inline constexpr char kBlockSizeWord[] = "BLOCKSIZE";
inline constexpr char kRetensionWord[] = "RET";
inline constexpr char kRewindWord[] = "REW";
inline constexpr char kEraseWord[] = "ERASE";
inline constexpr char kFileWord[] = "FILE";
inline constexpr char kBlockWord[] = "BLOCK";
inline constexpr char kEndWord[] = "END";
inline constexpr char kTellWord[] = "TELL";
inline constexpr char kMarkWord[] = "MARK";
inline constexpr char kReadWord[] = "READ";
inline constexpr char kAppendWord[] = "APPEND";

}  // namespace kit::tape
