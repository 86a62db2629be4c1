#include "main_windows/shell/bridge.h"

#include "main_windows/shell/controls.h"
#include "main_windows/shell/log.h"
#include "main_windows/shell/state.h"

namespace kt::shell {

void postLog(std::string_view line) {
    logLines.put(std::string(line));
    (void)PostMessageW(state.mainWindow, msgLogPending, 0, 0);
}

void drain() {
    while (std::optional<std::string> line = logLines.tryTake()) logLine(*line);
}

LRESULT handleLogPending() {
    drain();
    return 0;
}

LRESULT handleSyncDone() {
    // The task queued its result after its last line, so every line is shown before it.
    drain();
    const Status result = syncResults.take();
    if (!result) logLine("FEHLER: " + result.error().message);
    setBusy(false);
    return 0;
}

}  // namespace kt::shell
