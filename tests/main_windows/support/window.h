// A real main window with the program's controls for tests, wired into the shell state, and
// the helpers that drive it: a message pump and a watcher that answers warning boxes.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "main_windows/shell/handles.h"

namespace kt::testing {

// Answers every "Kestrune ModManager" box as it appears, from a thread of its own: keeps the
// box's text (the static control 0xFFFF) and presses OK. Without it a box would block the test.
struct Box {
    std::string text;
    HWND owner;
};

class BoxWatcher {
public:
    BoxWatcher();
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    // The boxes answered so far, and forgets them.
    [[nodiscard]] std::vector<Box> take();
    // Only their texts.
    [[nodiscard]] std::vector<std::string> takeTexts();

private:
    void watch();

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Box> boxes_;
    std::thread thread_;
};

// The main window and its 24 controls as the program lays them out, with the handles in
// `shell::state`, a fresh settings folder as `appDir`, and `busy` clear. Everything is
// destroyed and the state cleared at the end.
struct TestWindow {
    explicit TestWindow(const std::string& appDir);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    win::WindowHandle window;
    // The controls, in creation order, for checks that look at all of them.
    std::vector<HWND> controls;
    BoxWatcher boxes;
};

// The whole text of a control; `get` stops at 32768 units.
[[nodiscard]] std::string controlText(HWND control);

// The lines of `text`, each ended by `end`; a test fails when the text does not end with one.
[[nodiscard]] std::vector<std::string> splitLines(const std::string& text, const std::string& end);
// The lines of the log control.
[[nodiscard]] std::vector<std::string> logControlLines();

// Starts a program with a command line; the handle of its process, or none.
[[nodiscard]] win::KernelHandle startProcess(const wchar_t* program, std::wstring commandLine);

// Dispatches the thread's messages until `done` holds; false when `timeout` passed first.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace kt::testing
