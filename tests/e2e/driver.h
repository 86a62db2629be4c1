// Drives the real program from another process, the way a user would: finds its window by
// class, its controls by id or creation order, types with WM_SETTEXT, clicks with BM_CLICK, reads
// what the window shows and answers its message boxes.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main_windows/shell/handles.h"

namespace kt::e2e {

using namespace std::chrono_literals;

// A Windows path for a path that may be a host path (a Linux path under Wine is on drive Z:).
[[nodiscard]] std::string windowsPath(std::string_view path);

// The value of an environment variable, empty when unset.
[[nodiscard]] std::string environment(std::string_view name);

// A running instance of the program.
struct Program {
    win::KernelHandle process;
    DWORD processId = 0;
    HWND window = nullptr;
    // The 24 controls in creation order.
    std::vector<HWND> controls;
};

// Starts `exe` with LOCALAPPDATA set to `localAppData` (the rest of the environment inherited)
// and waits for its main window. `window` stays none when no window came, a box came instead, or
// the program ended.
[[nodiscard]] Program start(const std::string& exe, const std::string& localAppData,
                            std::chrono::milliseconds timeout = 60s);

// Waits for the process to end; its exit code, or none when it did not end in time.
[[nodiscard]] std::optional<DWORD> waitForExit(const Program& program, std::chrono::milliseconds timeout = 30s);

// Asks the window to close (WM_CLOSE) and waits for the process to end, as `waitForExit`.
[[nodiscard]] std::optional<DWORD> closeAndWait(const Program& program, std::chrono::milliseconds timeout = 30s);

// Repeats `done` until it holds; false when `timeout` passed first.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s);

[[nodiscard]] HWND control(const Program& program, int id);
[[nodiscard]] std::string text(HWND window);
[[nodiscard]] std::string className(HWND window);
void type(HWND edit, std::string_view text);
// Posted, so that a handler that shows a box does not hold the driver.
void click(HWND button);
[[nodiscard]] bool checked(HWND checkBox);

// The list box's lines, and its selected line (-1 for none).
[[nodiscard]] std::vector<std::string> listLines(HWND list);
[[nodiscard]] int selection(HWND list);
// Selects a line and tells the parent, as a click on the line would.
void select(const Program& program, HWND list, int line);

// The log control's lines.
[[nodiscard]] std::vector<std::string> logLines(const Program& program);
// Waits until the log holds a line equal to `line` (or, with `prefix`, starting with it).
bool waitForLogLine(const Program& program, std::string_view line, std::chrono::milliseconds timeout = 60s,
                    bool prefix = false);

// A "Kestrune ModManager" box of the program, with its text and owner.
struct Box {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::string text;
};

// Waits for a box of the process; `window` stays none when none came.
[[nodiscard]] Box waitForBox(DWORD processId, std::chrono::milliseconds timeout = 30s);
// Presses the box's OK button and waits until it is gone.
bool answer(const Box& box);

// Saves what the screen shows of `window` (and whatever lies above it) as a PNG file.
bool screenshot(HWND window, const std::string& pngPath);

}  // namespace kt::e2e
