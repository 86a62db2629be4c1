// Protection of the API key with the Windows data-protection service, bound to the current
// Windows user.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace kt::settings {

// The largest output accepted from the data-protection service, in bytes.
inline constexpr std::size_t maxDpapiOutput = 100000;

// With `protect`, the protected form of `data`; without, the plain bytes that protected `data`
// holds. Never shows a dialog: where the system would need one, it fails instead.
[[nodiscard]] Result<std::string> dpapi(std::string_view data, bool protect);

}  // namespace kt::settings
