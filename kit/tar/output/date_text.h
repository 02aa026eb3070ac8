// A moment as the listings show it: local time, to the minute.
#pragma once

#include <ctime>
#include <string>

namespace kit::tar {

// "2026-01-02 03:04"; "?" when the moment cannot be shown.
std::string dateText(std::time_t when);

}  // namespace kit::tar
