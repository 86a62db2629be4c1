// Names for temporary files and folders: a fixed prefix and a random unsigned 32-bit number.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace kt {

[[nodiscard]] std::uint32_t randomU32();

// What one attempt at creating a drawn name gave: created, or the name was already taken.
enum class Claim { created, taken };

// Draws prefix + decimal number inside `folder` and hands the full path to `tryCreate`, drawing
// anew while the name is taken. Gives up after many taken names so a broken file system cannot
// spin the caller forever.
[[nodiscard]] Result<std::string> claimUniqueName(
    std::string_view folder, std::string_view prefix,
    const std::function<Result<Claim>(const std::string& path)>& tryCreate);

}  // namespace kt
