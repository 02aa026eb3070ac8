// Local time, to the minute.
#include "kit/tar/output/date_text.h"

namespace kit::tar {

std::string dateText(std::time_t when) {
    struct tm parts;
    char text[32] = "?";
    if (localtime_r(&when, &parts)) strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

}  // namespace kit::tar
