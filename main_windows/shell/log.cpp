#include "main_windows/shell/log.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "core/base/path.h"
#include "main_windows/shell/controls.h"
#include "main_windows/shell/handles.h"
#include "main_windows/shell/state.h"
#include "main_windows/shell/text.h"

namespace kt::shell {

namespace {

// One append per line, without coordination: other instances append to the same file, and
// FILE_APPEND_DATA alone makes every write land at the file's end as one piece. The file is
// created with the default access of the per-user settings folder (the 0600 of the program's
// files), and nothing is held open between lines.
void appendToLogFile(const std::string& line) {
    const std::string path = path::join({state.appDir, "sync.log"});
    const win::FileHandle file(CreateFileW(win::ptr(path).c_str(), FILE_APPEND_DATA,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::string data = line + '\n';
    DWORD written = 0;
    (void)WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
}

}  // namespace

void logLine(std::string_view text) {
    std::string line(text);
    std::ranges::replace(line, '\r', ' ');
    std::ranges::replace(line, '\n', ' ');

    int length = GetWindowTextLengthW(state.logEdit);
    if (length > maxLogText) {
        set(state.logEdit, "");
        length = 0;
    }
    (void)SendMessageW(state.logEdit, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    // wParam 0: the insertion cannot be undone, so the control keeps no copy of the log.
    (void)SendMessageW(state.logEdit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(win::ptr(line + "\r\n").c_str()));

    appendToLogFile(line);
}

}  // namespace kt::shell
