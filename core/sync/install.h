// One mod's install or update as a transaction: staged download and extraction, the previous
// version moved aside as a backup, the new one moved in with one rename, the state file
// rewritten, and a roll-back when the last two steps fail.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/records/records.h"

namespace kt {

using LogSink = std::function<void(std::string_view line)>;
using GameProbe = std::function<Result<bool>()>;
using LinkProbe = std::function<bool(const std::string& path)>;

// What one sync run shares with each install. `installed` always equals the state file's content.
struct RunContext {
    std::string base;         // the normalised service address
    std::string modsFolder;   // exists when installs begin
    std::string stateFolder;  // ".kt-velquor" beside the mods folder; exists and is no link
    std::string statePath;    // installed.json in the state folder
    std::vector<Record> installed;
    LinkProbe isLink;
    GameProbe gameRunning;
    LogSink log;
};

// Fails while the game runs ("Transport Fever 3 zuerst beenden.") or when the probe cannot tell.
[[nodiscard]] Status ensureGameClosed(const GameProbe& gameRunning);

// True when the entry at `path` itself can be examined, without following a link.
[[nodiscard]] bool exists(const std::string& path);

[[nodiscard]] Status installItem(RunContext& run, const Item& item);

}  // namespace kt
