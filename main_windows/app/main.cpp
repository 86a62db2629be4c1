// KestruneModManager.exe: the settings folder, the main window, and the message loop.

#include <windows.h>

#include <chrono>

#include "core/base/fs.h"
#include "core/base/path.h"
#include "core/records/patterns.h"
#include "main_windows/app/window.h"
#include "main_windows/settings/detect.h"
#include "main_windows/settings/form.h"
#include "main_windows/shell/controls.h"
#include "main_windows/shell/log.h"
#include "main_windows/shell/state.h"
#include "main_windows/shell/text.h"

namespace {

using kt::shell::state;

constexpr UINT hotKeyModifiers = MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT;

// The handlers run inside this loop, on this thread, until the window is destroyed.
void runMessageLoop() {
    MSG message{};
    while (static_cast<int>(GetMessageW(&message, nullptr, 0, 0)) > 0) {
        // Tab between the controls and the default button come from the dialog manager.
        if (IsDialogMessageW(state.mainWindow, &message)) continue;
        (void)TranslateMessage(&message);
        (void)DispatchMessageW(&message);
    }
}

}  // namespace

int main() {
    // Positions and sizes are physical pixels; the system must not scale the window.
    (void)SetProcessDPIAware();
    // Compiled here, before any task can read them.
    kt::compilePatterns();

    state.appDir = kt::path::join({kt::win::environmentValue("LOCALAPPDATA"), "Kestrune-ModManager"});
    if (kt::Status made = kt::fs::createFolders(state.appDir); !made) {
        kt::shell::msg(made.error().message);
        return 0;
    }
    state.configPath = kt::path::join({state.appDir, "config.json"});

    if (!kt::app::registerWindowClass(kt::app::windowClassName)) {
        kt::shell::msg("Fensterklasse konnte nicht erstellt werden.");
        return 0;
    }
    state.mainWindow = kt::app::createMainWindow(kt::app::windowClassName);
    if (state.mainWindow == nullptr) {
        kt::shell::msg("Fenster konnte nicht erstellt werden.");
        return 0;
    }
    state.guiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    (void)kt::app::createControls(kt::settings::detect);
    kt::settings::loadConfig();

    (void)ShowWindow(state.mainWindow, SW_SHOW);
    (void)UpdateWindow(state.mainWindow);
    kt::shell::logLine("Bereit. Katalog aktualisieren, abonnieren und synchronisieren.");
    if (RegisterHotKey(state.mainWindow, kt::app::hotKeyId, hotKeyModifiers, VK_F10) == 0) {
        kt::shell::logLine("Tastenkombination konnte nicht registriert werden (bereits belegt?).");
    }
    (void)SetTimer(state.mainWindow, kt::app::timerId, kt::app::timerPeriodMs, nullptr);
    state.lastSyncStart = std::chrono::steady_clock::now();

    runMessageLoop();
    return 0;
}
