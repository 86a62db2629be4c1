// The status log: the read-only log control of the main window, mirrored into `sync.log`.
#pragma once

#include <string_view>

namespace kt::shell {

// Above this many characters the log control is emptied before the next line.
inline constexpr int maxLogText = 100000;

// Shows one line in the log control and appends it, ended by a line feed, to `sync.log` in the
// settings folder. CR and LF inside the line become spaces. A log file that cannot be written
// is skipped silently. Window thread only.
void logLine(std::string_view line);

}  // namespace kt::shell
