/*
 * Lexical path handling that never touches the file system. volumeLength splits off a leading
 * drive or network share, and clean, dir and relative work on the rest and put that prefix back in
 * front. clean rewrites the rest element by element and is the last step of join and dir. relative
 * cleans both paths first, checks that their volumes and rootedness agree, then walks up from the
 * shared leading elements and down again. On Windows toNative turns each "/" into "\" on the way
 * out.
 */
#include "core/base/path.h"

#include <vector>

#include "core/base/unicode.h"

namespace kt::path {

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::size_t volumeLength(std::string_view path) {
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
        return 2;
    }
    // \\host\share: both names must be non-empty for a network volume.
    if (path.size() >= 5 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]) &&
        path[2] != '.') {
        // Scans the host name and then the share name. For "\\host\share\x" the host ends at the
        // separator at index 6, the share ends at index 12, and 12 is returned: the length of
        // "\\host\share".
        std::size_t n = 3;
        while (n < path.size() && !isSeparator(path[n])) ++n;
        // The share name must be non-empty, so "\\host\" or "\\host\\x" gives 0 and the path
        // counts as having no volume.
        if (n + 1 < path.size() && !isSeparator(path[n + 1])) {
            ++n;
            while (n < path.size() && !isSeparator(path[n])) ++n;
            return n;
        }
    }
    return 0;
#else
    (void)path;
    return 0;
#endif
}

bool isAbsolute(std::string_view path) {
#ifdef _WIN32
    std::size_t vol = volumeLength(path);
    if (vol == 0) return false;
    if (vol > 2) return true;  // network share
    // "C:foo" has a volume but is relative to that drive's current directory, so it is absolute
    // only with a separator right after the colon.
    return path.size() > 2 && isSeparator(path[2]);
#else
    return !path.empty() && path[0] == '/';
#endif
}

static std::string toNative(std::string text) {
#ifdef _WIN32
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
#endif
    return text;
}

std::string clean(std::string_view original) {
    const std::size_t vol = volumeLength(original);
    std::string_view path = original.substr(vol);
    std::string volume(original.substr(0, vol));
    // A bare drive such as "C:" becomes "C:.", while a bare share such as "\\h\s" is returned as
    // it stands.
    if (path.empty()) {
        if (vol > 2) return toNative(volume);
        return toNative(volume + ".");
    }
    const bool rooted = isSeparator(path[0]);
    const std::size_t n = path.size();
    std::string out;
    std::size_t r = 0;
    std::size_t dotdot = 0;  // out[:dotdot] is the part ".." may not climb above
    if (rooted) {
        out.push_back(separator);
        r = dotdot = 1;
    }
    while (r < n) {
        if (isSeparator(path[r])) {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || isSeparator(path[r + 1]))) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSeparator(path[r + 2]))) {
            r += 2;
            // A ".." removes the last element written, by cutting back to its separator. For
            // "a/b/.." out is "a/b", w stops at index 1 and out becomes "a". When nothing is left
            // to remove, a relative path keeps the "..", and dotdot moves past it so a later ".."
            // cannot cancel it. A rooted path drops the ".." instead, so "/.." gives "/".
            if (out.size() > dotdot) {
                std::size_t w = out.size() - 1;
                while (w > dotdot && !isSeparator(out[w])) --w;
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out.push_back(separator);
                out += "..";
                dotdot = out.size();
            }
        } else {
            // A separator goes only between elements. In a rooted path, an out of size 1 is the
            // root itself and gets no second separator.
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(separator);
            for (; r < n && !isSeparator(path[r]); ++r) out.push_back(path[r]);
        }
    }
    // Everything cancelled out, as in "a/..", so the result is ".".
    if (out.empty()) out = ".";
    return toNative(volume + out);
}

std::string join(std::initializer_list<std::string_view> elements) {
    std::string joined;
    for (std::string_view element : elements) {
        // Empty elements are skipped, and if all are empty the result is "" rather than the "."
        // that clean would give.
        if (element.empty()) continue;
        if (!joined.empty()) joined.push_back(separator);
        joined += element;
    }
    if (joined.empty()) return {};
    return clean(joined);
}

std::string dir(std::string_view path) {
    const std::size_t vol = volumeLength(path);
    std::size_t i = path.size();
    while (i > vol && !isSeparator(path[i - 1])) --i;
    std::string cleaned = clean(path.substr(vol, i - vol));
    // A share with nothing after it is returned bare, not with "." added.
    if (cleaned == "." && vol > 2) return toNative(std::string(path.substr(0, vol)));
    return toNative(std::string(path.substr(0, vol)) + cleaned);
}

std::string base(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
    path = path.substr(volumeLength(path));
    std::size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1])) --i;
    path = path.substr(i);
    if (path.empty()) return std::string(1, separator);
    return std::string(path);
}

static bool sameElement(std::string_view a, std::string_view b) {
#ifdef _WIN32
    return uni::equalFold(a, b);
#else
    return a == b;
#endif
}

static std::vector<std::string_view> elements(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && isSeparator(path[i])) ++i;
        std::size_t end = i;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (end > i) out.push_back(path.substr(i, end - i));
        i = end;
    }
    return out;
}

std::optional<std::string> relative(std::string_view fromPath, std::string_view toPath) {
    const std::string from = clean(fromPath);
    const std::string to = clean(toPath);
    const std::size_t fromVolume = volumeLength(from);
    const std::size_t toVolume = volumeLength(to);
    // On Windows volumes differ only if they differ beyond letter case, so "c:" matches "C:".
    if (!sameElement(std::string_view(from).substr(0, fromVolume), std::string_view(to).substr(0, toVolume))) {
        return std::nullopt;
    }
    std::string_view fromRest = std::string_view(from).substr(fromVolume);
    std::string_view toRest = std::string_view(to).substr(toVolume);
    // clean turns an empty path into ".", which here means no elements at all.
    if (fromRest == ".") fromRest = {};
    if (toRest == ".") toRest = {};
    const bool fromRooted = !fromRest.empty() && isSeparator(fromRest[0]);
    const bool toRooted = !toRest.empty() && isSeparator(toRest[0]);
    if (fromRooted != toRooted) return std::nullopt;
    const std::vector<std::string_view> a = elements(fromRest);
    const std::vector<std::string_view> b = elements(toRest);
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && sameElement(a[common], b[common])) ++common;
    std::string out;
    for (std::size_t i = common; i < a.size(); ++i) {
        // A ".." in `from` past the common part cannot be undone, because the name it climbed out
        // of is unknown. For `from` "../x" and `to` "y", a[0] is "..", so there is no answer.
        if (a[i] == "..") return std::nullopt;
        if (!out.empty()) out.push_back(separator);
        out += "..";
    }
    // For `from` "/a/b" and `to` "/a/c/d", common is 1. One ".." climbs out of "b", and then "c"
    // and "d" are added, giving "../c/d".
    for (std::size_t i = common; i < b.size(); ++i) {
        if (!out.empty()) out.push_back(separator);
        out += b[i];
    }
    if (out.empty()) return ".";
    return out;
}

}  // namespace kt::path
