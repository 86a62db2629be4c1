#include "tests/main_windows/support/window.h"

#include "main_windows/shell/bridge.h"
#include "main_windows/shell/state.h"
#include "main_windows/shell/text.h"

namespace kt::testing {

namespace {

constexpr wchar_t className[] = L"KTModManagerTest";

// Stands in for the program's window procedure: the test needs only the bridge's messages.
LRESULT CALLBACK testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case shell::msgLogPending:
            return shell::handleLogPending();
        case shell::msgSyncDone:
            return shell::handleSyncDone();
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

void registerClassOnce() {
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = testWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = className;
        return RegisterClassW(&windowClass) != 0;
    }();
    (void)registered;
}

struct ControlLayout {
    const char* windowClass;
    const char* text;
    DWORD style;
    DWORD exStyle;
    int x, y, width, height;
    int id;
    HWND shell::ShellState::*handle;
};

using S = shell::ShellState;
constexpr DWORD tab = WS_TABSTOP;
constexpr DWORD edge = WS_EX_CLIENTEDGE;
constexpr DWORD multi = WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY;

const ControlLayout controlLayouts[] = {
    {"STATIC", "Kestrune  /  MOD MANAGER – TF3", SS_LEFT, 0, 20, 14, 730, 24, 0, nullptr},
    {"STATIC", "Webadresse (HTTPS)", SS_LEFT, 0, 20, 49, 730, 20, 0, nullptr},
    {"EDIT", "https://velquor.example/", tab | ES_AUTOHSCROLL, edge, 20, 73, 735, 26, 0, &S::baseEdit},
    {"STATIC", "API-Schlüssel aus deinem Web-Konto", SS_LEFT, 0, 20, 107, 730, 20, 0, nullptr},
    {"EDIT", "", tab | ES_PASSWORD | ES_AUTOHSCROLL, edge, 20, 131, 735, 26, 0, &S::keyEdit},
    {"STATIC", "Lokaler TF3-Mod-Ordner", SS_LEFT, 0, 20, 165, 730, 20, 0, nullptr},
    {"EDIT", "", tab | ES_AUTOHSCROLL, edge, 20, 189, 735, 26, 0, &S::modsEdit},
    {"BUTTON", "Abonnements synchronisieren", tab | BS_DEFPUSHBUTTON, 0, 20, 230, 240, 34, 100, &S::syncButton},
    {"BUTTON", "Speichern", tab | BS_PUSHBUTTON, 0, 270, 230, 120, 34, 101, &S::saveButton},
    {"BUTTON", "Velquor öffnen", tab | BS_PUSHBUTTON, 0, 400, 230, 170, 34, 102, nullptr},
    {"BUTTON", "API-Schlüssel / Konto", tab | BS_PUSHBUTTON, 0, 580, 230, 175, 34, 103, nullptr},
    {"STATIC", "Mod-Katalog (online)", SS_LEFT, 0, 20, 273, 735, 20, 0, nullptr},
    {"EDIT", "", tab | ES_AUTOHSCROLL, edge, 20, 297, 490, 26, 109, &S::searchEdit},
    {"BUTTON", "Katalog aktualisieren", tab | BS_PUSHBUTTON, 0, 520, 297, 235, 26, 106, &S::refreshButton},
    {"LISTBOX", "", WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, edge, 20, 331, 735, 106, 110,
     &S::catalogList},
    {"EDIT", "", multi, edge, 20, 439, 735, 75, 0, &S::detailEdit},
    {"BUTTON", "Abonnieren", tab | BS_PUSHBUTTON, 0, 20, 521, 160, 29, 107, &S::subscribeButton},
    {"BUTTON", "Deabonnieren", tab | BS_PUSHBUTTON, 0, 190, 521, 160, 29, 108, &S::unsubscribeButton},
    {"BUTTON", "Details / Webseite", tab | BS_PUSHBUTTON, 0, 360, 521, 190, 29, 111, nullptr},
    {"BUTTON", "Automatisch synchronisieren (alle 5 Min., nur bei geschlossenem TF3)", tab | BS_AUTOCHECKBOX, 0, 20,
     558, 735, 24, 112, &S::autoCheck},
    {"EDIT", "", multi, edge, 20, 589, 735, 132, 0, &S::logEdit},
    {"BUTTON", "Mod-Ordner öffnen", tab | BS_PUSHBUTTON, 0, 20, 730, 180, 30, 104, nullptr},
    {"BUTTON", "Schließen", tab | BS_PUSHBUTTON, 0, 635, 730, 120, 30, 105, nullptr},
    {"STATIC", "Strg+Umschalt+F10: Manager anzeigen (Fenstermodus). TF3 zum Installieren schließen.", SS_LEFT, 0, 20,
     769, 735, 22, 0, nullptr},
};

}  // namespace

BoxWatcher::BoxWatcher() : thread_([this] { watch(); }) {}

BoxWatcher::~BoxWatcher() {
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
        HWND box = FindWindowW(L"#32770", L"Kestrune ModManager");
        if (box == nullptr) {
            Sleep(10);
            continue;
        }
        wchar_t text[4096] = {};
        (void)GetDlgItemTextW(box, 0xFFFF, text, static_cast<int>(std::size(text)));
        {
            std::lock_guard lock(mutex_);
            boxes_.push_back(Box{win::fromUtf16(text), GetWindow(box, GW_OWNER)});
        }
        (void)PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        while (!stop_ && IsWindow(box)) Sleep(5);
    }
}

TestWindow::TestWindow(const std::string& appDir) {
    registerClassOnce();
    shell::state = shell::ShellState{};
    window.reset(CreateWindowExW(0, className, L"Kestrune | Transport Fever 3 ModManager",
                                 WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, 800, 850, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    shell::state.mainWindow = window.get();
    shell::state.guiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (const ControlLayout& layout : controlLayouts) {
        HWND control = CreateWindowExW(layout.exStyle, win::ptr(layout.windowClass).c_str(), win::ptr(layout.text).c_str(),
                                       layout.style | WS_CHILD | WS_VISIBLE, layout.x, layout.y, layout.width, layout.height,
                                       window.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)),
                                       nullptr, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(shell::state.guiFont), 1);
        controls.push_back(control);
        if (layout.handle != nullptr) shell::state.*layout.handle = control;
    }
    SendMessageW(shell::state.logEdit, EM_SETLIMITTEXT, 120000, 0);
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
}

std::string controlText(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(text.size() - 1);
    return win::fromUtf16(text);
}

win::KernelHandle startProcess(const wchar_t* program, std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return win::KernelHandle();
    }
    const win::KernelHandle thread(info.hThread);
    return win::KernelHandle(info.hProcess);
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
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
