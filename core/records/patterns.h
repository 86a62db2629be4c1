// The built-in patterns: the forms of a mod identity, a SHA-256 digest (and API key) and a mod
// folder name, the reserved device names and the documentation files of a package.
#pragma once

#include <string_view>

#include "core/base/regex.h"

namespace kt {

// Each is compiled on first use; the program asks for all of them at start, before any task
// runs, so afterwards they are only read.
[[nodiscard]] const Regex& idPattern();
[[nodiscard]] const Regex& shaPattern();
[[nodiscard]] const Regex& folderPattern();
// A path component that Windows reserves for a device, alone or before a dot.
[[nodiscard]] const Regex& reservedNamePattern();
// The documentation files that a mod package may hold beside its top folder.
[[nodiscard]] const Regex& docFilePattern();

// Compiles every built-in pattern now.
void compilePatterns();

[[nodiscard]] inline bool matches(const Regex& pattern, std::string_view text) { return search(pattern, text); }

}  // namespace kt
