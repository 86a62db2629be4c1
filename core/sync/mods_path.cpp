/*
 * Checks a typed mods folder before anything is written into it. After spaces are trimmed, the
 * text must be absolute and end in an element named mods whose parent is named local, in any
 * letter case. That local folder must exist, with links followed, and the cleaned path is
 * returned.
 */
#include "core/sync/mods_path.h"

#include "core/base/fs.h"
#include "core/base/path.h"
#include "core/base/unicode.h"

namespace kt {

Result<std::string> checkModsPath(std::string_view typed) {
    const std::string_view text = uni::trimSpace(typed);
    const auto incomplete = [] { return fail("Bitte den vollständigen TF3-Ordner local\\mods eintragen."); };
    if (!path::isAbsolute(text)) return incomplete();
    if (!uni::equalFold(path::base(text), "mods")) return incomplete();
    // This walks back to just past the last separator. For "C:\TF3\local\mods" it stops after the
    // backslash before "mods", and taking one character fewer drops that backslash, which leaves
    // "C:\TF3\local".
    std::size_t lastSeparator = text.size();
    while (lastSeparator > 0 && !path::isSeparator(text[lastSeparator - 1])) --lastSeparator;
    const std::string parent = path::clean(text.substr(0, lastSeparator == 0 ? 0 : lastSeparator - 1));
    if (!uni::equalFold(path::base(parent), "local")) return incomplete();

    std::string cleaned = path::clean(text);
    // Only the local folder is looked up, through the directory of the cleaned path, and links are
    // followed here. The mods folder itself need not exist yet, since syncMods creates it.
    auto local = fs::statFollow(path::dir(cleaned));
    if (!local || !local->has_value() || **local != fs::Kind::folder) {
        return fail("Der lokale TF3-Ordner wurde nicht gefunden.");
    }
    return cleaned;
}

}  // namespace kt
