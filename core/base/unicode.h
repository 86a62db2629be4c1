// UTF-8 decoding and the simple (one-to-one) Unicode case mappings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kt::uni {

inline constexpr char32_t replacement = 0xFFFD;

struct Decoded {
    char32_t codePoint;  // `replacement` for an invalid sequence
    std::size_t length;  // bytes consumed, at least 1
    bool valid;
};

// Decodes the code point at the start of `text` (must not be empty). Overlong forms, surrogates
// and values above U+10FFFF are invalid and consume one byte.
[[nodiscard]] Decoded decode(std::string_view text);
[[nodiscard]] bool validUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t codePoint);

[[nodiscard]] char32_t toLower(char32_t codePoint);
[[nodiscard]] char32_t simpleFold(char32_t codePoint);

// Lower-cases every valid code point; invalid bytes are kept as they are.
[[nodiscard]] std::string toLower(std::string_view text);

// Equal under simple case folding. Invalid bytes only match the same bytes.
[[nodiscard]] bool equalFold(std::string_view a, std::string_view b);

[[nodiscard]] bool isSpace(char32_t codePoint);

// Removes Unicode white space from both ends.
[[nodiscard]] std::string_view trimSpace(std::string_view text);

// UTF-16 for the Windows seams; nullopt when `text` is not valid UTF-8.
[[nodiscard]] std::optional<std::u16string> toUtf16(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string fromUtf16(std::u16string_view text);

}  // namespace kt::uni
