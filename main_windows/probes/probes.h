// Whether the game is running, and whether a path is a link.
#pragma once

#include <string>

#include "core/base/error.h"

namespace kt::probes {

// True while a process whose executable is the game's is alive. An error when the process list
// cannot be read; callers treat that like a running game.
[[nodiscard]] Result<bool> gameRunning();

// True when the entry at `path` is a reparse point (symbolic link, junction or any other), and
// also when it cannot be examined: the probe fails closed.
[[nodiscard]] bool isLink(const std::string& path);

// The game's executable name as the process list shows it, in any letter case.
[[nodiscard]] bool isGameProcessName(const std::string& exeName);

}  // namespace kt::probes
