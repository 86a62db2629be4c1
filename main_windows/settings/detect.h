// The guess of the game's mods folder that fills the empty settings form.
#pragma once

#include <string>

namespace kt::settings {

// K:\TransportFever3\local\mods when that `local` folder exists; otherwise the mods folder of the
// one Steam account that has the game's `local` folder; otherwise empty. Changes nothing on disk.
[[nodiscard]] std::string detect();

}  // namespace kt::settings
