/*
 * Holds pure checks on service items and names, plus two stat probes that do not follow links.
 * safePart vets one path component, and validItem checks an item's fields against the compiled
 * patterns and a 2 GiB size cap. hasMod uses regular to tell whether a folder holds a mod's main
 * file.
 */
#include "core/sync/names.h"

#include "core/base/fs.h"
#include "core/base/path.h"
#include "core/base/unicode.h"
#include "core/records/patterns.h"

namespace kt {
namespace {

constexpr std::int64_t maxPackageSize = 2147483648;  // 2 GiB

// Every C0 control character below 0x20 is refused, along with the nine separator and wildcard
// characters that Windows does not allow in names.
bool forbiddenCharacter(char32_t c) {
    if (c < 0x20) return true;
    switch (c) {
        case '\\': case '/': case ':': case '<': case '>': case '"': case '|': case '?': case '*':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool safePart(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (!uni::validUtf8(name)) return false;
    // A final dot or space is a single ASCII byte, so testing the last byte is enough even for
    // UTF-8 text.
    if (name.back() == '.' || name.back() == ' ') return false;
    if (matches(reservedNamePattern(), name)) return false;
    // Decodes one code point per step; the UTF-8 check above guarantees that each step consumes a
    // whole character.
    for (std::string_view rest = name; !rest.empty();) {
        const uni::Decoded d = uni::decode(rest);
        if (forbiddenCharacter(d.codePoint)) return false;
        rest.remove_prefix(d.length);
    }
    return true;
}

// texture_cache is refused as a folder name in any letter case, even when it passes the folder
// pattern and safePart.
bool validItem(Item item) {
    if (!matches(idPattern(), item.ID)) return false;
    if (!matches(folderPattern(), item.Folder)) return false;
    if (!safePart(item.Folder)) return false;
    if (uni::equalFold(item.Folder, "texture_cache")) return false;
    if (!matches(shaPattern(), item.SHA)) return false;
    // Size must lie in the closed range from 1 to 2147483648, so an empty package is refused as
    // well.
    if (item.Size < 1 || item.Size > maxPackageSize) return false;
    return !item.Download.empty();
}

bool regular(const std::string& path) {
    auto kind = fs::statNoFollow(path);
    return kind && *kind == fs::Kind::file;
}

bool hasMod(const std::string& folder) {
    return regular(path::join({folder, "mod.json"})) || regular(path::join({folder, "mod.lua"}));
}

}  // namespace kt
