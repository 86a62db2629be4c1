// The main window: its class, its 24 controls and its window procedure. Window thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main_windows/shell/state.h"

namespace kt::app {

inline constexpr std::string_view windowClassName = "KTModManagerNative";
inline constexpr std::string_view windowTitle = "Kestrune | Transport Fever 3 ModManager";
// WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX: no sizing border, no maximise box.
inline constexpr DWORD windowStyle = 0x00CA0000;
inline constexpr int windowWidth = 800;
inline constexpr int windowHeight = 850;

inline constexpr int hotKeyId = 1;
inline constexpr UINT_PTR timerId = 1;
inline constexpr UINT timerPeriodMs = 60000;
inline constexpr int logTextLimit = 120000;

// The command ids of the controls.
inline constexpr int idSync = 100;
inline constexpr int idSave = 101;
inline constexpr int idOpenService = 102;
inline constexpr int idAccount = 103;
inline constexpr int idOpenModsFolder = 104;
inline constexpr int idClose = 105;
inline constexpr int idSearch = 109;
inline constexpr int idCatalogList = 110;
inline constexpr int idDetails = 111;
inline constexpr int idAutoSync = 112;

// What a control's initial text is: fixed, the build's service address, or the mods folder guess.
enum class InitialText { fixed, serviceAddress, modsGuess };

struct ControlLayout {
    std::string_view windowClass;
    std::string_view text;
    InitialText initial;
    DWORD style;
    DWORD exStyle;
    int x, y, width, height;
    int id;
    // Where the handle is kept in the shell state, or none.
    HWND shell::ShellState::*handle;
};

// Registers the main window's class under `className`, with `wndProc`; false when the system
// refused it.
[[nodiscard]] bool registerWindowClass(std::string_view className);

// The main window, of a class registered by `registerWindowClass`; none when the system refused it.
[[nodiscard]] HWND createMainWindow(std::string_view className);

// The 24 controls in creation order, which is also the Tab order.
[[nodiscard]] std::span<const ControlLayout> controlLayouts();

// One child control of `mainWindow` with the GUI font; none when the system refused it.
HWND ctl(std::string_view windowClass, std::string_view text, DWORD style, DWORD exStyle, INT_PTR x, INT_PTR y,
         INT_PTR width, INT_PTR height, INT_PTR id);

// Makes the 24 controls in `shell::state.mainWindow` and keeps their handles in the shell state.
// `guessModsFolder` gives the mods field's text; it is asked right before that field is made.
std::vector<HWND> createControls(const std::function<std::string()>& guessModsFolder);

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The timer's automatic sync: starts a run when the box is ticked, nothing runs, five minutes
// have passed since the last attempt, the game is closed and a key is typed.
void autoSyncTick();

// The "Mod-Ordner öffnen" command.
void openModsFolder();

}  // namespace kt::app
