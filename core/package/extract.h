// Unpacking a mod package under strict rules: one top folder named like the mod, a few small
// documentation files beside it left out, no links or special files, bounded counts and sizes,
// no duplicate or escaping paths, every file created new, and a mod.json that names the folder.
#pragma once

#include <string>

#include "core/base/error.h"

namespace kt::package {

// `dest` exists and is empty; `folder` has passed validItem. On failure what the entries before
// the failing one created stays in `dest`: the caller removes its whole staging folder.
[[nodiscard]] Status extractSafe(const std::string& archive, const std::string& dest, const std::string& folder);

}  // namespace kt::package
