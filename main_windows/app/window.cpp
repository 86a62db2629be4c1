/*
 * Builds the main window from a fixed table: first the window class bound to wndProc, then the
 * top-level window, then the 24 child controls in table order with the GUI font. Each table row
 * can carry a member pointer into the shell state, so creating the controls also stores the
 * handles the rest of the program reads. createControls must run after state.mainWindow and
 * state.guiFont are set, because ctl reads both.
 */
#include "main_windows/app/window.h"

#include <array>

#include "main_windows/app/build_config.h"
#include "main_windows/catalog/catalog.h"
#include "main_windows/shell/text.h"

namespace kt::app {

namespace {

using S = shell::ShellState;
using enum InitialText;
constexpr DWORD tab = WS_TABSTOP;
constexpr DWORD edge = WS_EX_CLIENTEDGE;
// Shared by the detail and log boxes: they are multi-line and scroll vertically, and the user
// cannot edit them.
constexpr DWORD readOnlyBox = WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY;

// The list box has no sorting style: line i must stay the i-th visible catalog item.
constexpr std::array<ControlLayout, 24> layouts{{
    {"STATIC", "Kestrune  /  MOD MANAGER – TF3", fixed, SS_LEFT, 0, 20, 14, 730, 24, 0, nullptr},
    {"STATIC", "Webadresse (HTTPS)", fixed, SS_LEFT, 0, 20, 49, 730, 20, 0, nullptr},
    {"EDIT", "", serviceAddress, tab | ES_AUTOHSCROLL, edge, 20, 73, 735, 26, 0, &S::baseEdit},
    {"STATIC", "API-Schlüssel aus deinem Web-Konto", fixed, SS_LEFT, 0, 20, 107, 730, 20, 0, nullptr},
    {"EDIT", "", fixed, tab | ES_PASSWORD | ES_AUTOHSCROLL, edge, 20, 131, 735, 26, 0, &S::keyEdit},
    {"STATIC", "Lokaler TF3-Mod-Ordner", fixed, SS_LEFT, 0, 20, 165, 730, 20, 0, nullptr},
    {"EDIT", "", modsGuess, tab | ES_AUTOHSCROLL, edge, 20, 189, 735, 26, 0, &S::modsEdit},
    {"BUTTON", "Abonnements synchronisieren", fixed, tab | BS_DEFPUSHBUTTON, 0, 20, 230, 240, 34, idSync,
     &S::syncButton},
    {"BUTTON", "Speichern", fixed, tab | BS_PUSHBUTTON, 0, 270, 230, 120, 34, idSave, &S::saveButton},
    {"BUTTON", "Velquor öffnen", fixed, tab | BS_PUSHBUTTON, 0, 400, 230, 170, 34, idOpenService, nullptr},
    {"BUTTON", "API-Schlüssel / Konto", fixed, tab | BS_PUSHBUTTON, 0, 580, 230, 175, 34, idAccount, nullptr},
    {"STATIC", "Mod-Katalog (online)", fixed, SS_LEFT, 0, 20, 273, 735, 20, 0, nullptr},
    {"EDIT", "", fixed, tab | ES_AUTOHSCROLL, edge, 20, 297, 490, 26, idSearch, &S::searchEdit},
    {"BUTTON", "Katalog aktualisieren", fixed, tab | BS_PUSHBUTTON, 0, 520, 297, 235, 26, catalog::idRefreshCatalog,
     &S::refreshButton},
    {"LISTBOX", "", fixed, WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, edge, 20, 331, 735, 106,
     idCatalogList, &S::catalogList},
    {"EDIT", "", fixed, readOnlyBox, edge, 20, 439, 735, 75, 0, &S::detailEdit},
    {"BUTTON", "Abonnieren", fixed, tab | BS_PUSHBUTTON, 0, 20, 521, 160, 29, catalog::idSubscribe,
     &S::subscribeButton},
    {"BUTTON", "Deabonnieren", fixed, tab | BS_PUSHBUTTON, 0, 190, 521, 160, 29, catalog::idUnsubscribe,
     &S::unsubscribeButton},
    {"BUTTON", "Details / Webseite", fixed, tab | BS_PUSHBUTTON, 0, 360, 521, 190, 29, idDetails, nullptr},
    {"BUTTON", "Automatisch synchronisieren (alle 5 Min., nur bei geschlossenem TF3)", fixed, tab | BS_AUTOCHECKBOX, 0,
     20, 558, 735, 24, idAutoSync, &S::autoCheck},
    {"EDIT", "", fixed, readOnlyBox, edge, 20, 589, 735, 132, 0, &S::logEdit},
    {"BUTTON", "Mod-Ordner öffnen", fixed, tab | BS_PUSHBUTTON, 0, 20, 730, 180, 30, idOpenModsFolder, nullptr},
    {"BUTTON", "Schließen", fixed, tab | BS_PUSHBUTTON, 0, 635, 730, 120, 30, idClose, nullptr},
    {"STATIC", "Strg+Umschalt+F10: Manager anzeigen (Fenstermodus). TF3 zum Installieren schließen.", fixed, SS_LEFT,
     0, 20, 769, 735, 22, 0, nullptr},
}};

}  // namespace

bool registerWindowClass(std::string_view className) {
    const std::wstring name = win::ptr(className);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = wndProc;
    // Uses the executable's own module, the same instance that createMainWindow passes when it
    // looks the class up.
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour index plus one is how a window class names a system brush; the dialog face
    // colour matches the controls.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    // The system keeps its own copy of the name.
    windowClass.lpszClassName = name.c_str();
    return RegisterClassW(&windowClass) != 0;
}

HWND createMainWindow(std::string_view className) {
    // The temporary wide strings live until the call returns. Width and height are the outer
    // window size, which stays fixed because the style has no sizing border.
    return CreateWindowExW(0, win::ptr(className).c_str(), win::ptr(windowTitle).c_str(), windowStyle, CW_USEDEFAULT,
                           CW_USEDEFAULT, windowWidth, windowHeight, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

// Exposes the table read-only, in creation order, which is also the Tab order.
std::span<const ControlLayout> controlLayouts() { return layouts; }

HWND ctl(std::string_view windowClass, std::string_view text, DWORD style, DWORD exStyle, INT_PTR x, INT_PTR y,
         INT_PTR width, INT_PTR height, INT_PTR id) {
    // WS_CHILD and WS_VISIBLE are added to every control. The command id travels in the menu
    // parameter, which is where child windows take it. Rows with id 0 send nothing that the window
    // procedure routes by id.
    HWND control = CreateWindowExW(exStyle, win::ptr(windowClass).c_str(), win::ptr(text).c_str(),
                                   style | WS_CHILD | WS_VISIBLE, static_cast<int>(x), static_cast<int>(y),
                                   static_cast<int>(width), static_cast<int>(height), shell::state.mainWindow,
                                   reinterpret_cast<HMENU>(id), nullptr, nullptr);
    (void)SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(shell::state.guiFont), 1);
    // Returns null when the system refuses the control, as the header states; the font message is
    // still sent first.
    return control;
}

std::vector<HWND> createControls(const std::function<std::string()>& guessModsFolder) {
    std::vector<HWND> controls;
    for (const ControlLayout& layout : layouts) {
        std::string text(layout.text);
        // Only the two non-fixed rows replace the table text. The mods guess is asked at this
        // point in the loop, so it runs once, right before the mods edit is made.
        if (layout.initial == serviceAddress) text = defaultServiceAddress;
        if (layout.initial == modsGuess) text = guessModsFolder();
        HWND control = ctl(layout.windowClass, text, layout.style, layout.exStyle, layout.x, layout.y, layout.width,
                           layout.height, layout.id);
        // Writes through the member pointer into the single shell state; rows without a pointer,
        // such as labels and buttons handled only by id, keep no handle.
        if (layout.handle != nullptr) shell::state.*layout.handle = control;
        // The log would otherwise stop at the edit control's default of 30000 characters.
        if (layout.handle == &S::logEdit) (void)SendMessageW(control, EM_SETLIMITTEXT, logTextLimit, 0);
        // Every handle is returned in table order, including those that are also stored in the
        // state.
        controls.push_back(control);
    }
    return controls;
}

}  // namespace kt::app
