// How a catalog item is shown and searched; shared by the window and the console front end.
#pragma once

#include <string>
#include <string_view>

#include "core/records/records.h"

namespace kt {

// "[Abo] " or "[ ] ", the title, "  |  v" and the version.
[[nodiscard]] std::string listLine(const Item& item);

// Title, version, author and category on one line, then the description; every LF becomes CR LF
// for the multi-line edit control.
[[nodiscard]] std::string detailText(const Item& item);

// The search text typed by the user, trimmed and lower-cased.
[[nodiscard]] std::string searchNeedle(std::string_view typed);

// Title, author, category and description joined with single spaces, lower-cased.
[[nodiscard]] std::string searchHaystack(const Item& item);

// An empty needle matches every item; otherwise a plain substring search in the haystack.
[[nodiscard]] bool matchesSearch(const Item& item, std::string_view needle);

}  // namespace kt
