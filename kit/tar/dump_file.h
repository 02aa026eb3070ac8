// The dump file of the date-based generations (-G with -g): when the last
// full backup ("-G f") and the last incremental one ("-G i") began.  Plain
// text:
//
//   KOVRANEX-DUMP 1
//   full SECONDS.NANOSECONDS DATE
//   incremental SECONDS.NANOSECONDS DATE
//
// times since the epoch; DATE (UTC, as 2026-12-22T05:38:00Z) is for the
// reader and is not read back.  Either line may be missing.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kit::tar {

struct DumpTimes {
    std::optional<timespec> full;
    std::optional<timespec> incremental;
};

std::string formatDump(const DumpTimes& times);
// False with the reason when the text is no dump file.
bool parseDump(std::string_view text, DumpTimes& out, std::string& why);

}  // namespace kit::tar
