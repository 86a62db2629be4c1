/*
 * Converts text between the program's UTF-8 and the UTF-16 that the Windows API takes, and reads
 * environment variables through that conversion. `ptr` decodes with `uni::decode`, but first
 * catches the three-byte encoded surrogates that `fromUtf16` writes for lone surrogates. That way
 * a UTF-16 string that is not valid Unicode survives a trip through UTF-8 and back.
 * `environmentValue` uses both: `ptr` for the name and `fromUtf16` for the value.
 */
#include "main_windows/shell/text.h"

#include <windows.h>

#include "core/base/unicode.h"
#include "main_windows/shell/handles.h"

namespace kt::win {

namespace {

// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// ED A0..BF xx is the three-byte form of U+D800..U+DFFF, which UTF-8 forbids.
bool isEncodedSurrogate(std::string_view text) {
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xED &&
           static_cast<unsigned char>(text[1]) >= 0xA0 && isContinuation(static_cast<unsigned char>(text[1])) &&
           isContinuation(static_cast<unsigned char>(text[2]));
}

// A code point below 0x10000 takes one unit, and any other takes a surrogate pair. Example:
// U+1F600 minus 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D, and its low ten bits,
// 0x200, give 0xDE00.
void appendUtf16(std::wstring& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<wchar_t>(codePoint));
        return;
    }
    codePoint -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF)));
}

}  // namespace

std::wstring ptr(std::string_view original) {
    // NUL bytes go first, so bytes on both sides of one still form their character.
    std::string withoutNul(original);
    std::erase(withoutNul, '\0');
    std::string_view text = withoutNul;
    std::wstring out;
    out.reserve(text.size() + 1);
    while (!text.empty()) {
        if (isEncodedSurrogate(text)) {
            const auto b1 = static_cast<unsigned char>(text[1]);
            const auto b2 = static_cast<unsigned char>(text[2]);
            // Rebuilds the surrogate from the payload bits. Example: ED A0 80 gives 0xD000 | (0x20
            // << 6) | 0 = 0xD800.
            out.push_back(static_cast<wchar_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F)));
            text.remove_prefix(3);
        } else {
            const uni::Decoded decoded = uni::decode(text);
            appendUtf16(out, decoded.codePoint);
            text.remove_prefix(decoded.length);
        }
    }
    return out;  // c_str() adds the terminating NUL unit
}

std::string fromUtf16(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Going through char16_t reads each unit as an unsigned 16-bit value, whatever the
        // signedness of wchar_t.
        const char32_t unit = static_cast<char16_t>(text[i]);
        // A high surrogate pairs only with a low one that follows it directly. A high one at the
        // end, or before any other unit, falls through as a lone unit.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size()) {
            const char32_t next = static_cast<char16_t>(text[i + 1]);
            if (next >= 0xDC00 && next < 0xE000) {
                // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                uni::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        uni::appendUtf8(out, unit);  // a lone surrogate keeps its three-byte form
    }
    return out;
}


std::string environmentValue(std::string_view name) {
    const std::wstring wideName = ptr(name);
    std::wstring value(64, L'\0');
    for (;;) {
        const DWORD length =
            GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // A return of zero gives an empty string, whatever its cause.
        if (length == 0) return {};
        // On success the count leaves out the NUL, so it is below the buffer size. Example: a
        // 100-character value first returns 101 against the 64-unit buffer. After the buffer grows
        // to 101, the next call returns 100 and the string is cut to that length.
        if (length < value.size()) {
            value.resize(length);
            return fromUtf16(value);
        }
        value.resize(length);  // too small: `length` counts the terminating NUL as well
    }
}

}  // namespace kt::win
