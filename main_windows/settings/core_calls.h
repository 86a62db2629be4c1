// The two core operations the settings form is built on: the service-address rules and the
// atomic JSON writer. Declared here until their own headers are part of the core.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/records/records.h"

namespace kt {

// The service address without surrounding white space, in its normalised form.
[[nodiscard]] Result<std::string> normalizeBase(std::string_view address);

// Replaces the file at `path` in one step with `value` in the written form of the program's
// JSON files.
[[nodiscard]] Status writeJSON(const std::string& path, const Config& value);

}  // namespace kt
