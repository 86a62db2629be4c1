// The rules a typed mods folder must meet before the program writes into it.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"

namespace kt {

// Accepts an absolute path whose last element is "mods" and whose parent is named "local" (any
// letter case), where that `local` folder exists. Gives the cleaned path.
// Windows: a drive letter with a separator, or a network path. POSIX: a path from the root.
[[nodiscard]] Result<std::string> checkModsPath(std::string_view typed);

}  // namespace kt
