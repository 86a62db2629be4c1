// Text at the Windows seam: UTF-8 inside the program, NUL-terminated UTF-16 for the system.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/system_error.h"

namespace kt::win {

// A NUL-terminated UTF-16 copy of `text` for one system call. NUL bytes are dropped first, so
// nothing can cut the text short; bytes that are not UTF-8 become U+FFFD, except the three-byte
// form of a lone surrogate (which `fromUtf16` makes), which becomes that surrogate again.
[[nodiscard]] std::wstring ptr(std::string_view text);

// UTF-8 from UTF-16. A lone surrogate is kept in its three-byte form, so `ptr` gives it back.
[[nodiscard]] std::string fromUtf16(std::wstring_view text);

// The value of an environment variable; empty when it is unset.
[[nodiscard]] std::string environmentValue(std::string_view name);

}  // namespace kt::win
