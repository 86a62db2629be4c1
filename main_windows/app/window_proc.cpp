/*
 * Handles the main window's messages on the window thread. Commands are routed by control id to
 * the sync, settings, catalog and shell helpers, and the timer drives the automatic sync. Three
 * private messages, posted when tasks finish, hand their results back to this thread. The shared
 * busy flag in the shell state gates new runs and the closing of the window.
 */
#include <chrono>

#include "core/base/fs.h"
#include "core/base/unicode.h"
#include "main_windows/app/build_config.h"
#include "main_windows/app/window.h"
#include "main_windows/catalog/catalog.h"
#include "main_windows/probes/probes.h"
#include "main_windows/settings/form.h"
#include "main_windows/shell/bridge.h"
#include "main_windows/shell/controls.h"
#include "main_windows/shell/sync_run.h"

namespace kt::app {

namespace {

using shell::state;

// Automatic attempts are five minutes apart, measured from lastSyncStart. The timer fires once a
// minute, so a run starts at most one tick after the interval ends.
constexpr std::chrono::seconds autoSyncInterval(300);

void command(WPARAM wParam) {
    // The low word carries the control id, and the high word the notification code.
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // The search edit is made before the list, and its first EN_CHANGE may come in between.
    if (id == idSearch) {
        if (code == EN_CHANGE && state.catalogList != nullptr) catalog::filterCatalog();
        return;
    }
    if (id == idCatalogList) {
        if (code == LBN_SELCHANGE) catalog::showDetail();
        return;
    }
    // Covers the remaining button commands; their notification code is not examined.
    switch (id) {
        case idSync:
            shell::run(shell::syncWithProbes);
            break;
        case idSave:
            settings::saveCommand();
            break;
        case idOpenService:
            shell::openURL(defaultServiceAddress);
            break;
        case idAccount:
            shell::openURL(std::string(defaultServiceAddress) + "index.php?page=account");
            break;
        case idOpenModsFolder:
            openModsFolder();
            break;
        // The close is posted rather than done directly, so it passes through WM_CLOSE and its
        // busy check.
        case idClose:
            (void)PostMessageW(state.mainWindow, WM_CLOSE, 0, 0);
            break;
        case catalog::idRefreshCatalog:
        case catalog::idSubscribe:
        case catalog::idUnsubscribe:
            // All three share one request, so changing a subscription also refreshes the catalog.
            catalog::requestCatalog(id);
            break;
        case idDetails:
            catalog::detailsCommand();
            break;
        default:
            break;
    }
}

}  // namespace

void autoSyncTick() {
    // An unticked box, a running task or a recent attempt each end the tick before any slower test
    // runs.
    if (SendMessageW(state.autoCheck, BM_GETCHECK, 0, 0) != BST_CHECKED) return;
    if (state.busy) return;
    if (std::chrono::steady_clock::now() - state.lastSyncStart < autoSyncInterval) return;
    // Asked last among the cheap tests: reading the process list holds the window thread.
    const Result<bool> running = probes::gameRunning();
    // A probe that fails counts as the game running, so no run starts while the state is unknown.
    if (!running || *running) return;
    // Only an empty key is filtered out here.
    if (uni::trimSpace(shell::get(state.keyEdit)).empty()) return;
    shell::run(shell::syncWithProbes);
}

void openModsFolder() {
    // Taken as typed: the folder the user sees is the one opened.
    const std::string typed = shell::get(state.modsEdit);
    // statFollow follows links, so a link to a folder is opened as well.
    const Result<std::optional<fs::Kind>> kind = fs::statFollow(typed);
    if (!kind || *kind != fs::Kind::folder) {
        shell::msg("Mod-Ordner wurde noch nicht gefunden.");
        return;
    }
    shell::openURL(typed);
}

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            (void)UnregisterHotKey(window, hotKeyId);
            (void)KillTimer(window, timerId);
            // Makes GetMessageW return 0, which ends the message loop in main.
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            // A run holds `busy` until its completion message; a destroyed window would never get it.
            if (state.busy) {
                shell::msg("Bitte die laufende Synchronisierung abschließen lassen.");
            } else {
                (void)DestroyWindow(window);
            }
            return 0;
        case WM_COMMAND:
            command(wParam);
            return 0;
        case WM_TIMER:
            autoSyncTick();
            return 0;
        // This is the Ctrl+Shift+F10 key registered in main; it restores a minimised window and
        // brings it to the front.
        case WM_HOTKEY:
            (void)ShowWindow(window, SW_RESTORE);
            (void)SetForegroundWindow(window);
            return 0;
        // These three messages are posted by tasks on other threads; each handler takes its queued
        // data here, on the window thread.
        case shell::msgLogPending:
            return shell::handleLogPending();
        case shell::msgSyncDone:
            return shell::handleSyncDone();
        case shell::msgCatalogDone:
            return catalog::handleCatalogDone();
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace kt::app
