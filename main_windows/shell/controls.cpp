/*
 * Wraps control text, the warning box, the busy state and the shell's open action for the window
 * thread, converting between UTF-8 and UTF-16 with the text helpers. `get` caps its read at
 * `maxControlText`, and `setBusy` keeps the busy flag and the five buttons in step.
 */
#include "main_windows/shell/controls.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdint>

#include "main_windows/shell/state.h"
#include "main_windows/shell/text.h"

namespace kt::shell {

void set(HWND control, std::string_view text) { (void)SetWindowTextW(control, win::ptr(text).c_str()); }

std::string get(HWND control) {
    const int length = std::min(GetWindowTextLengthW(control), maxControlText);
    // One extra unit holds the terminating NUL, and the max keeps a negative length from wrapping
    // the size.
    std::wstring buffer(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    (void)GetWindowTextW(control, buffer.data(), static_cast<int>(buffer.size()));
    return win::fromUtf16(std::wstring_view(buffer.c_str()));
}

void msg(std::string_view text) {
    (void)MessageBoxW(state.mainWindow, win::ptr(text).c_str(), win::ptr("Kestrune ModManager").c_str(),
                      MB_OK | MB_ICONWARNING);
}

void setBusy(bool flag) {
    state.busy = flag;
    for (HWND button : {state.syncButton, state.saveButton, state.refreshButton, state.subscribeButton,
                        state.unsubscribeButton}) {
        (void)EnableWindow(button, !flag);
    }
}

void openURL(std::string_view target) {
    const HINSTANCE result =
        ShellExecuteW(state.mainWindow, L"open", win::ptr(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values of 32 and below are the shell's error codes.
    if (reinterpret_cast<std::uintptr_t>(result) <= 32) msg("Konnte nicht geöffnet werden.");
}

}  // namespace kt::shell
