/*
 * Builds the program's real main window for tests and the helpers that drive it. TestWindow resets
 * the global shell::state, creates the window under a class name used only by the tests, creates
 * the controls and points appDir and configPath at the given folder. Its destructor destroys the
 * window, drops queued messages and resets the shell state and the catalog view so the next test
 * starts clean. BoxWatcher polls for the program's message box from its own thread, records the
 * box's text and owner, and presses OK. pumpUntil runs the message loop on the test thread while
 * it checks a condition.
 */
#include "tests/main_windows/support/window.h"

#include <gtest/gtest.h>

#include "main_windows/app/window.h"
#include "main_windows/catalog/catalog.h"
#include "main_windows/shell/bridge.h"
#include "main_windows/shell/state.h"
#include "main_windows/shell/text.h"

namespace kt::testing {

namespace {

// The program's own window procedure, under a class name of the tests' own so a running program
// is never mistaken for the test window.
constexpr std::string_view className = "KTModManagerTest";

void registerClassOnce() {
    // The function-local static registers the class on first use only, and later windows reuse it.
    static const bool registered = app::registerWindowClass(className);
    (void)registered;
}

}  // namespace

// thread_ is the last member declared, so stop_, mutex_ and boxes_ exist before watch starts.
BoxWatcher::BoxWatcher() : thread_([this] { watch(); }) {}

BoxWatcher::~BoxWatcher() {
    // Setting stop_ ends both the outer poll and the wait for a box to close, and the join happens
    // before the other members are destroyed.
    stop_ = true;
    thread_.join();
}

std::vector<Box> BoxWatcher::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(boxes_, {});
}

std::vector<std::string> BoxWatcher::takeTexts() {
    std::vector<std::string> texts;
    for (Box& box : take()) texts.push_back(std::move(box.text));
    return texts;
}

void BoxWatcher::watch() {
    while (!stop_) {
        // The box is looked for by the standard dialog class and the program's title, every 10 ms.
        HWND box = FindWindowW(L"#32770", L"Kestrune ModManager");
        if (box == nullptr) {
            Sleep(10);
            continue;
        }
        wchar_t text[4096] = {};
        (void)GetDlgItemTextW(box, 0xFFFF, text, static_cast<int>(std::size(text)));
        {
            std::lock_guard lock(mutex_);
            // The owner is kept so a test can check which window the box belonged to.
            boxes_.push_back(Box{win::fromUtf16(text), GetWindow(box, GW_OWNER)});
        }
        (void)PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        while (!stop_ && IsWindow(box)) Sleep(5);
    }
}

TestWindow::TestWindow(const std::string& appDir) {
    registerClassOnce();
    // The state is reset before creation so no handle from an earlier test lingers.
    shell::state = shell::ShellState{};
    window.reset(app::createMainWindow(className));
    shell::state.mainWindow = window.get();
    shell::state.guiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    controls = app::createControls([] { return std::string(); });
    shell::state.appDir = appDir;
    shell::state.configPath = appDir + "\\config.json";
    // Left hidden: without a window manager (Xvfb) Wine waits two seconds for every shown window
    // to be withdrawn again. Hidden controls behave the same for everything tested here.
}

TestWindow::~TestWindow() {
    window.reset();
    // Messages posted to the window after it was destroyed stay in the queue; drop them.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    shell::state = shell::ShellState{};
    // The catalog view is global as well and is cleared together with the shell state.
    catalog::view = catalog::CatalogView{};
}

std::string controlText(HWND control) {
    // The extra unit leaves room for the terminating null that GetWindowTextW writes, and the
    // resize below drops it.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(text.size() - 1);
    return win::fromUtf16(text);
}

std::vector<std::string> splitLines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With "\r\n", the text "a\r\nb\r\n" gives {"a","b"} and start ends at 6, its size. The text
    // "a\r\nb" gives only {"a"} and fails the check.
    for (std::size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    EXPECT_EQ(start, text.size()) << "the text does not end with a line end";
    return lines;
}

std::vector<std::string> logControlLines() { return splitLines(controlText(shell::state.logEdit), "\r\n"); }

win::KernelHandle startProcess(const wchar_t* program, std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return win::KernelHandle();
    }
    // The thread handle is held only for this scope, and callers get only the process handle.
    const win::KernelHandle thread(info.hThread);
    return win::KernelHandle(info.hProcess);
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The deadline is checked only after done() fails, so a condition that becomes true late
        // still wins.
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

}  // namespace kt::testing
