// Fetching a mod's package from the service's origin into a new file, accepted only with the
// item's exact size and SHA-256 digest.
#pragma once

#include <string>

#include "core/base/error.h"
#include "core/records/records.h"

namespace kt::package {

// `base` is the normalised service address; `target` is a new file in an existing folder. No
// error means `target` holds exactly `item.Size` bytes whose digest is `item.SHA`. After a
// failure a partial or unverified file may stay at `target`: the caller removes its staging
// folder.
[[nodiscard]] Status download(const std::string& base, const std::string& target, Item item);

}  // namespace kt::package
