/*
 * Scales a byte count by 1024 at a time and prints one decimal, so 1536 gives "1.5 KiB".
 */
#include "kit/common/size_text.h"

#include <cstdio>

namespace kit::media {

std::string sizeText(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Stopping at 3 keeps the index inside units: 2048 TiB stays "2048.0 TiB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace kit::media
