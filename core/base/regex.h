// Compiled regular expressions (PCRE2, UTF mode). A compiled pattern is read-only and may be
// used from any number of threads at once.
#pragma once

#include <memory>
#include <string_view>

#include "core/base/error.h"

namespace kt {

struct CompiledRegex;

struct Regex {
    std::shared_ptr<const CompiledRegex> compiled;
};

// "$" matches only at the very end of the text, never before a final line break, and text
// that is not valid UTF-8 can be searched (invalid bytes match nothing).
[[nodiscard]] Result<Regex> compileRegex(std::string_view pattern);

// Compiles a pattern that is part of the program; a failure is a programming error and aborts.
[[nodiscard]] Regex mustCompile(std::string_view pattern);

// True when the pattern matches anywhere in `text`; anchors tie it to the ends.
[[nodiscard]] bool search(const Regex& regex, std::string_view text);

}  // namespace kt
