// The forms of a mod identity, a SHA-256 digest (and API key) and a mod folder name.
#pragma once

#include <string_view>

#include "core/base/regex.h"

namespace kt {

// Each is compiled on first use; the program asks for all of them at start, before any task
// runs, so afterwards they are only read.
[[nodiscard]] const Regex& idPattern();
[[nodiscard]] const Regex& shaPattern();
[[nodiscard]] const Regex& folderPattern();

// Compiles every built-in pattern now.
void compilePatterns();

[[nodiscard]] inline bool matches(const Regex& pattern, std::string_view text) { return search(pattern, text); }

}  // namespace kt
