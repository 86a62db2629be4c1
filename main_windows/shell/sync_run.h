// Sync runs: started from the window thread, run on a task of their own under the named mutex
// that keeps the runs of all instances in one Windows logon apart.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/records/records.h"

namespace kt::shell {

inline constexpr std::string_view syncMutexName = "Local\\KestruneVelquorSync";

using LogSink = std::function<void(std::string_view line)>;
// What a sync task runs while it holds the mutex: the settings, the plain key and the log sink.
using SyncBody = std::function<Status(const Config& config, const std::string& key, const LogSink& log)>;

// Window thread. Restarts the automatic sync's wait, then, unless a run is under way, checks and
// saves the form (a failure is shown in a box) and starts a task running `syncWorker`.
void run(const SyncBody& body);

// The body of the sync task: takes the named mutex without waiting, runs `body`, hands the result
// to the window thread (`syncResults`, then `msgSyncDone`) and only then releases the mutex.
void syncWorker(Config config, std::string key, SyncBody body);

// The program's sync run: `syncMods` with the game and link probes.
[[nodiscard]] Status syncWithProbes(const Config& config, const std::string& key, const LogSink& log);

}  // namespace kt::shell
