#include "main_windows/shell/sync_run.h"

#include <windows.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "core/sync/sync.h"
#include "main_windows/probes/probes.h"
#include "main_windows/settings/form.h"
#include "main_windows/shell/bridge.h"
#include "main_windows/shell/controls.h"
#include "main_windows/shell/handles.h"
#include "main_windows/shell/log.h"
#include "main_windows/shell/state.h"
#include "main_windows/shell/text.h"

namespace kt::shell {

namespace {

void handOver(Status result) {
    syncResults.put(std::move(result));
    (void)PostMessageW(state.mainWindow, msgSyncDone, 0, 0);
}

}  // namespace

void run(const SyncBody& body) {
    // Every attempt, also a refused one, restarts the five minutes of the automatic sync.
    state.lastSyncStart = std::chrono::steady_clock::now();
    if (state.busy) return;
    Result<settings::CheckedForm> form = settings::readForm();
    if (!form) {
        msg(form.error().message);
        return;
    }
    if (Status saved = settings::saveConfig(form->config); !saved) {
        msg(saved.error().message);
        return;
    }
    setBusy(true);
    logLine("Synchronisierung gestartet …");
    try {
        std::thread(syncWorker, std::move(form->config), std::move(form->key), body).detach();
    } catch (const std::system_error& e) {
        // Without a task nothing would ever clear `busy`, and the window could not be closed.
        logLine(std::string("FEHLER: ") + e.what());
        setBusy(false);
    }
}

void syncWorker(Config config, std::string key, SyncBody body) {
    const win::KernelHandle mutex(CreateMutexW(nullptr, FALSE, win::ptr(syncMutexName).c_str()));
    if (!mutex) {
        handOver(fail("Synchronisierungssperre nicht verfügbar"));
        return;
    }
    // An abandoned mutex counts as taken: a holder that died mid-run must not block later runs.
    const DWORD taken = WaitForSingleObject(mutex.get(), 0);
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
        handOver(fail("Eine Synchronisierung läuft bereits"));
        return;
    }
    // A Windows mutex belongs to the thread that took it, so this thread releases it too.
    const win::MutexOwnership held(mutex.get());
    handOver(body(config, key, postLog));
}

Status syncWithProbes(const Config& config, const std::string& key, const LogSink& log) {
    return syncMods(config, key, probes::gameRunning, probes::isLink, log);
}

}  // namespace kt::shell
