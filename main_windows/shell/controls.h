// Control text, the warning box, the working buttons and the shell's default handler. Window
// thread only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kt::shell {

// The limit on how much of a control's text `get` reads, in UTF-16 units.
inline constexpr int maxControlText = 32768;

void set(HWND control, std::string_view text);
// The control's text, at most `maxControlText` units of it.
[[nodiscard]] std::string get(HWND control);

// A modal warning box titled "Kestrune ModManager", owned by the main window when it exists.
void msg(std::string_view text);

// Sets `busy` and greys the five working buttons while it is set; no other control changes.
void setBusy(bool flag);

// Opens a web address or a folder with the shell's default handler; a failure is shown in a box.
void openURL(std::string_view target);

}  // namespace kt::shell
