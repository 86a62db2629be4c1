// One synchronisation run: the game guard, the folders, the installed list, the subscription
// list, every subscribed mod installed or found up to date, and the closing line or error.
#pragma once

#include <string>

#include "core/base/error.h"
#include "core/records/records.h"
#include "core/sync/install.h"

namespace kt {

// The state folder beside the mods folder.
[[nodiscard]] std::string stateFolderOf(const std::string& modsFolder);

// Reads only `Base` and `Mods` of the settings; the key only goes into the subscription request.
// Every progress line goes through `log`, in order.
[[nodiscard]] Status syncMods(const Config& config, const std::string& key, const GameProbe& gameRunning,
                              const LinkProbe& isLink, const LogSink& log);

}  // namespace kt
