// The mods the test service offers, their packages and the player's subscriptions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"

namespace velquor {

// A package is served from memory (demo) or streamed from a file (data folder).
struct Package {
    std::string bytes;
    std::filesystem::path file;
    std::uint64_t size = 0;
};

struct Mod {
    nlohmann::ordered_json fields;  // as listed, "subscribed" aside
    std::string id;
    std::string title;
};

struct Catalog {
    std::vector<Mod> mods;
    std::map<std::string, Package> packages;  // by file name below "files/"

    std::mutex lock;  // guards `subscribed` and the file behind `subscriptionsFile`
    std::set<std::string> subscribed;
    std::filesystem::path subscriptionsFile;  // empty: kept in memory only
};

// catalog.json in `folder` (an array of mods or {"mods": [...]}) and its packages in
// `folder`/files. A mod's "file" names its package; "download", "size" and "sha256" are filled
// from it unless the mod gives them itself.
[[nodiscard]] kt::Status loadDataFolder(Catalog& catalog, const std::filesystem::path& folder);

// A few mods whose packages are real ZIP archives, built in `workFolder`.
[[nodiscard]] kt::Status makeDemo(Catalog& catalog, const std::filesystem::path& workFolder);

// Reads the subscriptions kept in `file` (a JSON array of ids) if it exists, and remembers the
// file so that every change is written back.
[[nodiscard]] kt::Status useSubscriptionsFile(Catalog& catalog, const std::filesystem::path& file);

// The list answer of the API: every mod, or only the subscribed ones.
[[nodiscard]] nlohmann::ordered_json listMods(Catalog& catalog, bool onlySubscribed);

[[nodiscard]] const Mod* findMod(const Catalog& catalog, const std::string& id);

// Sets or clears the subscription of a listed mod; false when no mod has that id.
[[nodiscard]] kt::Result<bool> setSubscribed(Catalog& catalog, const std::string& id, bool active);

[[nodiscard]] std::string sha256Hex(std::string_view bytes);

}  // namespace velquor
