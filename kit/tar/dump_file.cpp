// The dump file's text form.
#include "kit/tar/files/dump_file.h"

#include <ctime>

#include "kit/tar/files/time_text.h"

namespace kit::tar {

namespace {

// Turns a pair of optional backup times into text and back: formatDump writes the header and a
// line for each time that is set, and parseDump accepts the lines in either order, refusing the
// whole text at the first bad one.
constexpr std::string_view kHeader = "KOVRANEX-DUMP 1";

void appendTime(std::string& out, const char* kind, const timespec& t) {
    // Stays "?" when the year does not fit struct tm, so the line keeps the third field that
    // parseDump needs.
    char date[32] = "?";
    struct tm parts;
    time_t seconds = t.tv_sec;
    if (gmtime_r(&seconds, &parts)) strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &parts);
    out += std::string(kind) + " " + timeText(t) + " " + date + "\n";
}

}  // namespace

std::string formatDump(const DumpTimes& times) {
    std::string out(kHeader);
    out += '\n';
    if (times.full) appendTime(out, "full", *times.full);
    if (times.incremental) appendTime(out, "incremental", *times.incremental);
    return out;
}

bool parseDump(std::string_view text, DumpTimes& out, std::string& why) {
    // On failure out may still hold times from the lines before the bad one.
    out = DumpTimes{};
    if (text.substr(0, kHeader.size() + 1) != std::string(kHeader) + "\n") {
        why = "not a KOVRANEX dump file of version 1";
        return false;
    }
    size_t at = kHeader.size() + 1;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            why = "the file is cut off";
            return false;
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        size_t blank = line.find(' ');
        // For "full 12.5 x" blank is 4 and second is 9, so the four characters from 5, "12.5", are
        // parsed.
        size_t second = blank == std::string_view::npos ? blank : line.find(' ', blank + 1);
        timespec t{};
        if (second == std::string_view::npos || !parseTime(line.substr(blank + 1, second - blank - 1), t)) {
            why = "a line that is no time: " + std::string(line);
            return false;
        }
        std::string_view kind = line.substr(0, blank);
        // A repeated kind falls through to the refusal below.
        if (kind == "full" && !out.full) {
            out.full = t;
        } else if (kind == "incremental" && !out.incremental) {
            out.incremental = t;
        } else {
            why = "a line of no known kind: " + std::string(line);
            return false;
        }
    }
    return true;
}

}  // namespace kit::tar
