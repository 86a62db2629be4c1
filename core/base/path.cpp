#include "core/base/path.h"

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
        std::size_t n = 3;
        while (n < path.size() && !isSeparator(path[n])) ++n;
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
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(separator);
            for (; r < n && !isSeparator(path[r]); ++r) out.push_back(path[r]);
        }
    }
    if (out.empty()) out = ".";
    return toNative(volume + out);
}

std::string join(std::initializer_list<std::string_view> elements) {
    std::string joined;
    for (std::string_view element : elements) {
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

}  // namespace kt::path
