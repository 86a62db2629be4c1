// Test-only stand-in for the atomic JSON writer, linked while it is not part of the core yet.
// Writes the four keys in order; not atomic.
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "main_windows/settings/core_calls.h"
#include "main_windows/shell/text.h"

namespace kt {

Status writeJSON(const std::string& path, const Config& value) {
    nlohmann::ordered_json document;
    document["base"] = value.Base;
    document["secret"] = value.Secret;
    document["mods"] = value.Mods;
    document["auto"] = value.Auto;
    std::ofstream out(std::filesystem::path(win::ptr(path)), std::ios::binary | std::ios::trunc);
    if (!out) return fail("open " + path + ": failed");
    out << document.dump(2);
    if (!out.flush()) return fail("write " + path + ": failed");
    return {};
}

}  // namespace kt
