/*
 * Decodes UTF-8 one code point at a time and builds validation, lower-casing, case-insensitive
 * comparison, trimming and UTF-16 conversion on that step. Each loop decodes the front of the
 * remaining view and advances by the decoded length, so invalid input is passed over one byte at a
 * time. Case mappings come from sorted run tables in the included file, searched by mapThrough.
 */
#include "core/base/unicode.h"

#include <algorithm>
#include <iterator>

namespace kt::uni {
namespace {

// Every stride-th code point from first through last maps to itself plus delta.
struct CaseRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint8_t stride;
};

#include "core/base/unicode_tables.inc"

// Binary search for the last run starting at or before cp, which needs the runs sorted by first. A
// run {0x100, 0x12E, 1, 2} maps 0x102 to 0x103 and leaves 0x101 and 0x130 as they are.
template <std::size_t N>
char32_t mapThrough(const CaseRun (&runs)[N], char32_t cp) {
    auto it = std::upper_bound(std::begin(runs), std::end(runs), cp,
                               [](char32_t value, const CaseRun& run) { return value < run.first; });
    if (it == std::begin(runs)) return cp;
    const CaseRun& run = *std::prev(it);
    if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run.delta);
}

}  // namespace

Decoded decode(std::string_view text) {
    // text must not be empty; its first byte is read unchecked.
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    char32_t cp;
    char32_t min;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF4 is the highest lead
    // that can stay at or below U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {replacement, 1, false};
    }
    // The lead needs `need` continuation bytes after it, so the view must be longer than need.
    if (text.size() <= need) return {replacement, 1, false};
    for (std::size_t i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return {replacement, 1, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms show up as values below their length's minimum: E0 80 80 decodes to 0, under
    // 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {replacement, 1, false};
    return {cp, need + 1, true};
}

bool validUtf8(std::string_view text) {
    while (!text.empty()) {
        Decoded d = decode(text);
        if (!d.valid) return false;
        text.remove_prefix(d.length);
    }
    return true;
}

// Expects a code point no greater than 0x10FFFF; 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t toLower(char32_t cp) { return mapThrough(lowerRuns, cp); }
char32_t simpleFold(char32_t cp) { return mapThrough(foldRuns, cp); }

std::string toLower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        Decoded d = decode(text);
        if (d.valid) {
            appendUtf8(out, toLower(d.codePoint));
        } else {
            // Invalid bytes are copied raw, one per step.
            out.append(text.substr(0, d.length));
        }
        text.remove_prefix(d.length);
    }
    return out;
}

bool equalFold(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        Decoded da = decode(a);
        Decoded db = decode(b);
        if (da.valid != db.valid) return false;
        if (da.valid) {
            // Equal code points match without a table lookup; otherwise both sides are folded.
            if (da.codePoint != db.codePoint && simpleFold(da.codePoint) != simpleFold(db.codePoint)) {
                return false;
            }
        } else if (a[0] != b[0]) {
            return false;
        }
        a.remove_prefix(da.length);
        b.remove_prefix(db.length);
    }
    return a.empty() && b.empty();
}

bool isSpace(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trimSpace(std::string_view text) {
    while (!text.empty()) {
        Decoded d = decode(text);
        if (!d.valid || !isSpace(d.codePoint)) break;
        text.remove_prefix(d.length);
    }
    while (!text.empty()) {
        // Step back to the start of the last code point (at most four bytes).
        std::size_t start = text.size() - 1;
        // At most three steps back, so start stays within four bytes of the end.
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        Decoded d = decode(text.substr(start));
        // The sequence must end exactly at the view's end; a broken tail stops trimming.
        if (!d.valid || d.length != text.size() - start || !isSpace(d.codePoint)) break;
        text.remove_suffix(d.length);
    }
    return text;
}

std::optional<std::u16string> toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    while (!text.empty()) {
        Decoded d = decode(text);
        if (!d.valid) return std::nullopt;
        if (d.codePoint < 0x10000) {
            out.push_back(static_cast<char16_t>(d.codePoint));
        } else {
            // U+1F600 gives v = 0xF600, a high unit of 0xD800 + 0x3D = 0xD83D and a low unit of
            // 0xDC00 + 0x200 = 0xDE00.
            const char32_t v = d.codePoint - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
        text.remove_prefix(d.length);
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        // A high surrogate followed by a low one is joined and both units are consumed; any other
        // surrogate becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, replacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace kt::uni
