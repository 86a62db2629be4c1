// Base64 in the standard alphabet with "=" fill, done by the platform (crypt32).
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"

namespace kt::settings {

// One line, no line breaks.
[[nodiscard]] Result<std::string> encodeBase64(std::string_view bytes);

// Strict: the "=" fill is required, and white space or any other character outside the
// alphabet fails. Empty text gives no bytes.
[[nodiscard]] Result<std::string> decodeBase64(std::string_view text);

}  // namespace kt::settings
