/*
 * Builds the display and search strings for a catalog item. Search lower-cases the trimmed typed
 * text and looks for it as a substring of the item's joined, lower-cased fields.
 */
#include "core/records/catalog_text.h"

#include "core/base/unicode.h"

namespace kt {

std::string listLine(const Item& item) {
    return (item.Subscribed ? "[Abo] " : "[ ] ") + item.Title + "  |  v" + item.Version;
}

std::string detailText(const Item& item) {
    std::string text = item.Title + " | v" + item.Version + " | " + item.Author + " | " + item.Category + "\r\n";
    // One extra byte per sixteen description bytes is reserved for the inserted carriage returns.
    text.reserve(text.size() + item.Description.size() + item.Description.size() / 16);
    for (char c : item.Description) {
        if (c == '\n') text.push_back('\r');
        text.push_back(c);
    }
    return text;
}

std::string searchNeedle(std::string_view typed) { return uni::toLower(uni::trimSpace(typed)); }

std::string searchHaystack(const Item& item) {
    return uni::toLower(item.Title + " " + item.Author + " " + item.Category + " " + item.Description);
}

bool matchesSearch(const Item& item, std::string_view needle) {
    // Both sides go through the same lower-casing, so case does not affect a match.
    return needle.empty() || searchHaystack(item).find(needle) != std::string::npos;
}

}  // namespace kt
