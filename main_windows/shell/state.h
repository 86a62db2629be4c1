// The values the parts of the desktop shell share. Each is written only on the window thread;
// a background task reads `mainWindow` alone, and only to post messages to it.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

namespace kt::shell {

struct ShellState {
    HWND mainWindow = nullptr;
    HWND baseEdit = nullptr;
    HWND keyEdit = nullptr;
    HWND modsEdit = nullptr;
    HWND searchEdit = nullptr;
    HWND detailEdit = nullptr;
    HWND logEdit = nullptr;
    HWND syncButton = nullptr;
    HWND saveButton = nullptr;
    HWND refreshButton = nullptr;
    HWND subscribeButton = nullptr;
    HWND unsubscribeButton = nullptr;
    HWND catalogList = nullptr;
    HWND autoCheck = nullptr;
    HFONT guiFont = nullptr;
    // Changed by setBusy only.
    bool busy = false;
    std::string appDir;
    std::string configPath;
    // The last attempt to start a sync run, or the program's start.
    std::chrono::steady_clock::time_point lastSyncStart;
};

inline ShellState state;

}  // namespace kt::shell
