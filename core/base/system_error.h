// The system's own wording for a Windows error code. Windows builds only.
#pragma once

#ifdef _WIN32

#include <string>

#include "core/base/error.h"

namespace kt {

// FormatMessageW's text for `code`, without the final line break.
[[nodiscard]] std::string systemMessage(unsigned long code);
[[nodiscard]] Error systemError(unsigned long code);

}  // namespace kt

#endif
