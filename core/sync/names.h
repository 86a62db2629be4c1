// Item validation and name safety: whether a service item may be installed, whether a name may
// serve as one path component on Windows, and whether a path is a plain file. Each answers true
// or false; the caller chooses the message.
#pragma once

#include <string>
#include <string_view>

#include "core/records/records.h"

namespace kt {

// One file or folder name: valid UTF-8, not ".", "..", empty, a device name, ending in a dot or
// a space, and free of control characters and of \ / : < > " | ? *.
[[nodiscard]] bool safePart(std::string_view name);

[[nodiscard]] bool validItem(Item item);

// The entry at `path` itself, not a link's target, exists and is a plain file.
[[nodiscard]] bool regular(const std::string& path);

// `folder` holds mod.json or mod.lua as a plain file.
[[nodiscard]] bool hasMod(const std::string& folder);

}  // namespace kt
