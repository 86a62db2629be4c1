#include "main_windows/settings/detect.h"

#include <optional>
#include <string_view>
#include <vector>

#include "core/base/fs.h"
#include "core/base/path.h"
#include "main_windows/shell/text.h"

namespace kt::settings {

namespace {

constexpr std::string_view fixedLocalFolder = "K:\\TransportFever3\\local";
constexpr std::string_view steamAppId = "3493540";

// Links followed; anything that cannot be examined is no folder.
bool isFolder(const std::string& path) {
    const Result<std::optional<fs::Kind>> kind = fs::statFollow(path);
    return kind && *kind == fs::Kind::folder;
}

}  // namespace

std::string detect() {
    if (isFolder(std::string(fixedLocalFolder))) return path::join({fixedLocalFolder, "mods"});

    // An unset variable leaves the relative root Steam\userdata, under the current folder.
    const std::string root = path::join({win::environmentValue("ProgramFiles(x86)"), "Steam", "userdata"});
    const Result<std::vector<std::string>> accounts = fs::listFolder(root);
    if (!accounts) return {};

    std::vector<std::string> candidates;
    for (const std::string& account : *accounts) {
        const std::string local = path::join({root, account, steamAppId, "local"});
        if (isFolder(local)) candidates.push_back(path::join({local, "mods"}));
    }
    // Several accounts with the game leave the choice to the player.
    if (candidates.size() != 1) return {};
    return candidates.front();
}

}  // namespace kt::settings
