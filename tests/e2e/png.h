// A minimal PNG writer for screenshots: 8-bit RGB, no interlacing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt::e2e {

// `rgb` holds `height` rows of `width` pixels, three bytes each, top row first.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace kt::e2e
