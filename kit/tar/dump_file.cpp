// The dump file's text form.
#include "dump_file.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace tar {

namespace {

constexpr std::string_view kHeader = "KOVRANEX-DUMP 1";

void appendTime(std::string& out, const char* kind, const timespec& t) {
    char nanos[16];
    std::snprintf(nanos, sizeof nanos, "%09ld", static_cast<long>(t.tv_nsec));
    char date[32] = "?";
    struct tm parts;
    time_t seconds = t.tv_sec;
    if (gmtime_r(&seconds, &parts)) strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &parts);
    out += std::string(kind) + " " + std::to_string(t.tv_sec) + "." + nanos + " " + date + "\n";
}

bool parseTime(std::string_view text, timespec& out) {
    size_t dot = text.find('.');
    if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return false;
    long long seconds = 0;
    long nanos = 0;
    auto [a, e1] = std::from_chars(text.data(), text.data() + dot, seconds);
    auto [b, e2] = std::from_chars(text.data() + dot + 1, text.data() + text.size(), nanos);
    if (e1 != std::errc() || a != text.data() + dot || e2 != std::errc() || b != text.data() + text.size())
        return false;
    if (nanos < 0 || text[dot + 1] == '-') return false;
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = nanos;
    return true;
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
        size_t second = blank == std::string_view::npos ? blank : line.find(' ', blank + 1);
        timespec t{};
        if (second == std::string_view::npos || !parseTime(line.substr(blank + 1, second - blank - 1), t)) {
            why = "a line that is no time: " + std::string(line);
            return false;
        }
        std::string_view kind = line.substr(0, blank);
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

}  // namespace tar
