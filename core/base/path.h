// Lexical path handling with the platform's separator. Paths are UTF-8 text throughout.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kt::path {

#ifdef _WIN32
inline constexpr char separator = '\\';
#else
inline constexpr char separator = '/';
#endif

[[nodiscard]] bool isSeparator(char c);

// Collapses repeated separators, drops "." elements, resolves ".." against the element before
// it and, on Windows, turns "/" into "\". Keeps a drive letter or network share in front.
// An empty result is ".".
[[nodiscard]] std::string clean(std::string_view path);

// Joins the non-empty elements with the separator and cleans the result.
[[nodiscard]] std::string join(std::initializer_list<std::string_view> elements);

// Everything before the last element, cleaned; "." when there is no separator.
[[nodiscard]] std::string dir(std::string_view path);

// The last element after trailing separators are dropped.
[[nodiscard]] std::string base(std::string_view path);

// Length of a leading drive letter ("C:") or network share ("\\host\share"); 0 on POSIX.
[[nodiscard]] std::size_t volumeLength(std::string_view path);

[[nodiscard]] bool isAbsolute(std::string_view path);

// The lexical path that leads from `from` to `to` (both cleaned first), so that joining it to
// `from` gives `to`; "." when they are the same. nullopt when there is none: different volumes,
// one rooted and the other not, or a ".." left in `from` that cannot be walked back. On Windows
// elements are compared without regard to letter case.
[[nodiscard]] std::optional<std::string> relative(std::string_view from, std::string_view to);

}  // namespace kt::path
