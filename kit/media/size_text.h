// How the kit writes an amount of bytes for a person: "512 bytes",
// "1.5 MiB".
#pragma once

#include <cstdint>
#include <string>

namespace kit::media {

std::string sizeText(uint64_t bytes);

}  // namespace kit::media
