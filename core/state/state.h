// The program's JSON files: the installed-mods list and the atomic writer every JSON file goes
// through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/records/records.h"

namespace kt {

// The installed-mods list at `path`; empty when the file or a folder on its path is missing.
[[nodiscard]] Result<std::vector<Record>> readRecords(const std::string& path);

// Replaces the file at `path` in one step: readers see the old content or the new, never a part.
[[nodiscard]] Status writeJSON(const std::string& path, const Config& value);
[[nodiscard]] Status writeJSON(const std::string& path, const std::vector<Record>& value);

// The written form: two-space indentation, one space after each colon, <, >, &, U+2028 and
// U+2029 escaped, no line break after the last bracket, no byte-order mark.
[[nodiscard]] Result<std::string> encodeJSON(const Config& value);
[[nodiscard]] Result<std::string> encodeJSON(const std::vector<Record>& value);

// Drops one UTF-8 byte-order mark at the very start.
[[nodiscard]] std::string_view dropByteOrderMark(std::string_view text);

}  // namespace kt
