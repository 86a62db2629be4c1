// The real program, started as its own process under Wine and driven through its window against
// the Velquor test service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "core/base/fs.h"
#include "core/base/path.h"
#include "main_windows/app/build_config.h"
#include "core/base/unicode.h"
#include "main_windows/app/window.h"
#include "main_windows/catalog/catalog.h"
#include "main_windows/shell/text.h"
#include "tests/e2e/driver.h"
#include "tests/support/temp_folder.h"

namespace kt::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// 64 characters, the length the form accepts; the invalid-key test uses 8. Tests check that saved
// files never contain it in this form.
constexpr char testKey[] = "7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de";
// Log lines are compared whole, so these must match the program's text exactly.
constexpr char readyLine[] = "Bereit. Katalog aktualisieren, abonnieren und synchronisieren.";
constexpr char doneLine[] = "Synchronisierung abgeschlossen. Mods in TF3 aktivieren.";
constexpr char savedLine[] = "Abonnement gespeichert. Synchronisieren, sobald TF3 geschlossen ist.";


// Each test gets a fresh temporary folder. appData becomes LOCALAPPDATA for every program started
// here, so each test's settings and sync.log start empty. Only the parent of mods is created,
// leaving the mods folder for a sync to make.
class EndToEnd : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test before its body. KT_E2E_SHOTS is optional; left empty, shot
    // does nothing.
    void SetUp() override {
        base = environment("KT_TEST_SERVICE_BASE");
        exe = windowsPath(environment("KT_E2E_PROGRAM"));
        ASSERT_FALSE(base.empty()) << "KT_TEST_SERVICE_BASE is not set";
        ASSERT_FALSE(exe.empty()) << "KT_E2E_PROGRAM is not set";
        appData = path::join({scenario.path, "appdata"});
        ASSERT_TRUE(fs::createFolders(appData));
        ASSERT_TRUE(fs::createFolders(path::join({scenario.path, "TransportFever3", "local"})));
        mods = path::join({scenario.path, "TransportFever3", "local", "mods"});
        shots = windowsPath(environment("KT_E2E_SHOTS"));
        if (!shots.empty()) {
            ASSERT_TRUE(fs::createFolders(shots));
        }
    }

    void TearDown() override {
        for (Program& program : programs) {
            // A zero wait that times out means the process is still running.
            if (program.process && WaitForSingleObject(program.process.get(), 0) == WAIT_TIMEOUT) {
                (void)TerminateProcess(program.process.get(), 1);
            }
        }
    }

    // Started programs stay here until the test ends; one still running then is ended.
    Program& launch() { return programs.emplace_back(start(exe, appData)); }

    // Ends a program the way the user does, with "Schließen"; it must end with status 0.
    void closeWithButton(const Program& program) {
        // The click is posted, so waitForExit gets its default 30 s to see the program end with
        // status 0.
        click(control(program, app::idClose));
        EXPECT_EQ(waitForExit(program), std::optional<DWORD>(0)) << "the program did not end, or not with 0";
    }

    void fillForm(const Program& program, const std::string& address) {
        // Controls 2, 4 and 6 are the address, key and mods fields, found by creation order.
        type(program.controls[2], address);
        type(program.controls[4], testKey);
        type(program.controls[6], mods);
    }

    void shot(const Program& program, const std::string& name) { shot(program.window, name); }

    void shot(HWND window, const std::string& name) {
        if (shots.empty()) return;
        // Give the window a moment to paint what just changed.
        Sleep(500);
        // A failed capture is recorded as a failure under the screenshot's name without stopping
        // the test.
        EXPECT_TRUE(screenshot(window, path::join({shots, name + ".png"}))) << name;
    }

    std::string configFile() const { return path::join({appData, "Kestrune-ModManager", "config.json"}); }

    test::TempFolder scenario;
    std::string base;
    std::string exe;
    std::string appData;
    std::string mods;
    std::string shots;
    // A deque keeps references to earlier Programs valid when launch adds another, which the tests
    // using two programs rely on.
    std::deque<Program> programs;
};

TEST_F(EndToEnd, StartsWithItsLayoutAndDefaultsWithoutSettings) {
    Program& program = launch();
    ASSERT_NE(program.window, nullptr) << "no main window appeared";
    // A window whose controls did not all appear within start's wait fails here, before any index
    // is used.
    ASSERT_EQ(program.controls.size(), 24u);

    EXPECT_EQ(text(program.window), "Kestrune | Transport Fever 3 ModManager");
    const LONG style = GetWindowLongW(program.window, GWL_STYLE);
    // A caption, system menu and minimise box, but no sizing frame or maximise box, so the size
    // checked next cannot change.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
    RECT frame{};
    ASSERT_TRUE(GetWindowRect(program.window, &frame));
    EXPECT_EQ(frame.right - frame.left, 800);
    EXPECT_EQ(frame.bottom - frame.top, 850);

    const auto layouts = app::controlLayouts();
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const app::ControlLayout& layout = layouts[i];
        HWND shown = program.controls[i];
        EXPECT_TRUE(uni::equalFold(className(shown), layout.windowClass)) << className(shown);
        EXPECT_EQ(GetDlgCtrlID(shown), layout.id);
        DWORD expected = layout.style | WS_CHILD | WS_VISIBLE;
        // A list box shows its scroll bars, and their style bits, only while it needs them.
        if (layout.windowClass == "LISTBOX") expected &= ~static_cast<DWORD>(WS_VSCROLL | WS_HSCROLL);
        // Only the expected bits must be present; extra style bits of the real control pass.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(shown, GWL_STYLE)) & expected, expected);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(shown, GWL_EXSTYLE)) & WS_EX_CLIENTEDGE,
                  layout.exStyle & WS_EX_CLIENTEDGE);
        RECT box{};
        ASSERT_TRUE(GetWindowRect(shown, &box));
        (void)MapWindowPoints(nullptr, program.window, reinterpret_cast<POINT*>(&box), 2);
        EXPECT_EQ(box.left, layout.x);
        EXPECT_EQ(box.top, layout.y);
        EXPECT_EQ(box.right - box.left, layout.width);
        EXPECT_EQ(box.bottom - box.top, layout.height);
        if (layout.initial == app::InitialText::fixed && layout.windowClass != "EDIT") {
            EXPECT_EQ(text(shown), layout.text);
        }
    }
    EXPECT_EQ(text(program.controls[0]), "Kestrune  /  MOD MANAGER – TF3");
    EXPECT_EQ(text(program.controls[7]), "Abonnements synchronisieren");
    EXPECT_EQ(text(program.controls[22]), "Schließen");

    // The form without settings: the build's address, no key, the guess (nothing in this prefix).
    EXPECT_EQ(text(program.controls[2]), app::defaultServiceAddress);
    EXPECT_EQ(text(program.controls[4]), "");
    EXPECT_EQ(text(program.controls[6]), "");
    EXPECT_FALSE(checked(control(program, app::idAutoSync)));
    EXPECT_THAT(logLines(program), ElementsAre(readyLine));
    // Each log line is also written to sync.log, followed by a newline.
    EXPECT_EQ(test::readFile(path::join({appData, "Kestrune-ModManager", "sync.log"})), std::string(readyLine) + "\n");
    shot(program, "startup");

    // Tab visits the controls with a tab stop in creation order and comes back round.
    std::vector<HWND> tabStops;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if ((layouts[i].style & WS_TABSTOP) != 0) tabStops.push_back(program.controls[i]);
    }
    // Starts at the first stop and expects a full round: with stops a, b, c, steps 1 to 3 give b,
    // c and then a again (3 % 3 = 0).
    HWND focus = tabStops.front();
    for (std::size_t step = 1; step <= tabStops.size(); ++step) {
        focus = GetNextDlgTabItem(program.window, focus, FALSE);
        EXPECT_EQ(focus, tabStops[step % tabStops.size()]) << "Tab step " << step;
    }

    // Ctrl+Shift+F10, pressed anywhere, brings the minimised window back.
    (void)ShowWindow(program.window, SW_MINIMIZE);
    ASSERT_TRUE(waitFor([&] { return IsIconic(program.window) != 0; }, 10s));
    std::vector<INPUT> keys;
    // Presses Control, Shift and F10, then releases them in reverse order, six events in total.
    for (WORD key : {VK_CONTROL, VK_SHIFT, VK_F10}) keys.push_back(INPUT{.type = INPUT_KEYBOARD, .ki = {.wVk = key}});
    for (WORD key : {VK_F10, VK_SHIFT, VK_CONTROL}) {
        keys.push_back(INPUT{.type = INPUT_KEYBOARD, .ki = {.wVk = key, .dwFlags = KEYEVENTF_KEYUP}});
    }
    ASSERT_EQ(SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)), keys.size());
    EXPECT_TRUE(waitFor([&] { return IsIconic(program.window) == 0; }, 10s)) << "the hot key did not restore it";

    closeWithButton(program);
    // statFollow's value is empty when nothing exists at the path, so this shows no config.json
    // was written.
    EXPECT_FALSE(fs::statFollow(configFile()).value().has_value()) << "closing wrote settings";
}

TEST_F(EndToEnd, ABlockedSettingsFolderEndsTheStartWithABox) {
    // A plain file where the settings folder should be makes the program unable to create that
    // folder.
    test::writeFile(path::join({appData, "Kestrune-ModManager"}), "kein Ordner");
    Program& program = launch();
    EXPECT_EQ(program.window, nullptr);
    const Box box = waitForBox(program.processId);
    ASSERT_NE(box.window, nullptr) << "no box appeared";
    // The file system's own words, naming the path.
    EXPECT_THAT(box.text, HasSubstr("Kestrune-ModManager"));
    // There is no main window yet, so the box has no owner; the program still ends with status 0
    // once it is answered.
    EXPECT_EQ(box.owner, nullptr);
    shot(box.window, "blocked-settings-folder");
    ASSERT_TRUE(answer(box));
    EXPECT_EQ(waitForExit(program), std::optional<DWORD>(0)) << "the program did not end, or not with 0";
}

TEST_F(EndToEnd, InvalidKeyIsRefusedInABox) {
    Program& program = launch();
    ASSERT_NE(program.window, nullptr);
    type(program.controls[2], base);
    // An 8-character key is refused before anything is saved: no config.json and no new log line.
    type(program.controls[4], "7e57c0de");
    type(program.controls[6], mods);
    click(control(program, app::idSave));

    const Box box = waitForBox(program.processId);
    ASSERT_NE(box.window, nullptr) << "no box appeared";
    EXPECT_EQ(box.text, "Bitte den 64-stelligen API-Schlüssel aus deinem Web-Konto eintragen.");
    EXPECT_EQ(box.owner, program.window);
    shot(program, "invalid-key");
    ASSERT_TRUE(answer(box));

    EXPECT_FALSE(fs::statFollow(configFile()).value().has_value());
    EXPECT_THAT(logLines(program), ElementsAre(readyLine));
    closeWithButton(program);
}

TEST_F(EndToEnd, SaveProtectsTheKeyAndTheNextStartLoadsIt) {
    Program& first = launch();
    ASSERT_NE(first.window, nullptr);
    fillForm(first, base);
    click(control(first, app::idAutoSync));
    // The click is posted, so the test waits for the box to show as checked before saving.
    ASSERT_TRUE(waitFor([&] { return checked(control(first, app::idAutoSync)); }));
    click(control(first, app::idSave));
    ASSERT_TRUE(waitForLogLine(first, "Einstellungen gespeichert (API-Schlüssel verschlüsselt)."));
    shot(first, "saved");
    closeWithButton(first);

    const std::string saved = test::readFile(configFile());
    EXPECT_THAT(saved, HasSubstr("\"auto\": true"));
    // The saved settings hold the key only in protected form, never as typed.
    EXPECT_THAT(saved, Not(HasSubstr(testKey)));
    EXPECT_THAT(test::readFile(path::join({appData, "Kestrune-ModManager", "sync.log"})), Not(HasSubstr(testKey)));

    Program& second = launch();
    ASSERT_NE(second.window, nullptr);
    EXPECT_EQ(text(second.controls[2]), base);
    EXPECT_EQ(text(second.controls[6]), mods);
    EXPECT_TRUE(checked(control(second, app::idAutoSync)));
    // The key field cannot be read from outside; a catalog request shows that it came back.
    click(control(second, catalog::idRefreshCatalog));
    // The key field cannot be read from outside; a successful catalog request shows that the key
    // was loaded.
    EXPECT_TRUE(waitForLogLine(second, "Katalog: 4 Mods"));
    closeWithButton(second);
}

TEST_F(EndToEnd, CatalogRefreshFilterSelectAndSubscribe) {
    Program& program = launch();
    ASSERT_NE(program.window, nullptr);
    fillForm(program, base);
    HWND list = control(program, app::idCatalogList);
    HWND detail = program.controls[15];

    click(control(program, catalog::idRefreshCatalog));
    ASSERT_TRUE(waitForLogLine(program, "Katalog: 4 Mods"));
    // Before any change, the service reports the first two mods as subscribed.
    EXPECT_THAT(listLines(list), ElementsAre("[Abo] Demo-Gleise  |  v1.0.0", "[Abo] Demo-Bahnhof  |  v2.1.0",
                                             "[ ] Demo-Lastwagen  |  v0.9.3", "[ ] Demo-Bäume  |  v1.4.2"));
    EXPECT_EQ(selection(list), 0);
    EXPECT_EQ(text(detail),
              "Demo-Gleise | v1.0.0 | Velquor Team | Infrastruktur\r\nGleise für Testfahrten.\r\nZweite Zeile der "
              "Beschreibung.");
    shot(program, "catalog");

    // Matches the title of one and the category of another, in any letter case.
    type(control(program, app::idSearch), "  BAHN ");
    ASSERT_TRUE(waitFor([&] { return listLines(list).size() == 1; }));
    EXPECT_THAT(listLines(list), ElementsAre("[Abo] Demo-Bahnhof  |  v2.1.0"));
    type(control(program, app::idSearch), "landschaft");
    ASSERT_TRUE(waitFor([&] { return listLines(list).size() == 1; }));
    EXPECT_THAT(text(detail), StartsWith("Demo-Bäume | v1.4.2 | Björn Muster | Landschaft\r\n"));

    type(control(program, app::idSearch), "nichts dergleichen");
    ASSERT_TRUE(waitFor([&] { return listLines(list).empty(); }));
    EXPECT_EQ(text(detail), "");
    // With an empty list nothing is selected, so subscribing is refused with a box.
    click(control(program, catalog::idSubscribe));
    const Box box = waitForBox(program.processId);
    EXPECT_EQ(box.text, "Bitte eine Mod auswählen.");
    ASSERT_TRUE(answer(box));

    type(control(program, app::idSearch), "");
    ASSERT_TRUE(waitFor([&] { return listLines(list).size() == 4; }));
    select(program, list, 2);
    ASSERT_TRUE(waitFor([&] { return text(detail).starts_with("Demo-Lastwagen | v0.9.3"); }));

    const std::size_t before = logLines(program).size();
    click(control(program, catalog::idSubscribe));
    // Subscribing logs the save and then a catalog refresh, so two new lines are expected.
    ASSERT_TRUE(waitFor([&] { return logLines(program).size() >= before + 2; }));
    const std::vector<std::string> lines = logLines(program);
    EXPECT_EQ(lines[before], savedLine);
    EXPECT_EQ(lines[before + 1], "Katalog: 4 Mods");
    EXPECT_EQ(listLines(list)[2], "[Abo] Demo-Lastwagen  |  v0.9.3");
    // The list is rebuilt with its first line selected, not the changed mod.
    EXPECT_EQ(selection(list), 0);
    shot(program, "subscribed");

    // Back as it was, for the other scenarios that share the service; the service's list answers
    // now have an unknown schema, so the change goes through but the catalog fetch fails.
    type(program.controls[2], base + "fault/schema=2/");
    select(program, list, 2);
    ASSERT_TRUE(waitFor([&] { return text(detail).starts_with("Demo-Lastwagen"); }));
    click(control(program, catalog::idUnsubscribe));
    ASSERT_TRUE(waitFor([&] { return logLines(program).size() >= before + 4; }));
    EXPECT_EQ(logLines(program)[before + 2], savedLine);
    EXPECT_THAT(logLines(program)[before + 3], StartsWith("KATALOG: "));
    // The old catalog stays, with its old marks.
    EXPECT_EQ(listLines(list)[2], "[Abo] Demo-Lastwagen  |  v0.9.3");

    type(program.controls[2], base);
    click(control(program, catalog::idRefreshCatalog));
    ASSERT_TRUE(waitFor([&] { return logLines(program).size() >= before + 5; }));
    EXPECT_EQ(logLines(program)[before + 4], "Katalog: 4 Mods");
    // With the plain address restored, a fresh catalog shows the mod as unsubscribed again.
    EXPECT_EQ(listLines(list)[2], "[ ] Demo-Lastwagen  |  v0.9.3");
    closeWithButton(program);
}

TEST_F(EndToEnd, SyncInstallsTheSubscriptionsThenFindsThemCurrent) {
    Program& program = launch();
    ASSERT_NE(program.window, nullptr);
    fillForm(program, base);

    click(control(program, app::idSync));
    ASSERT_TRUE(waitForLogLine(program, doneLine)) << ::testing::PrintToString(logLines(program));
    EXPECT_THAT(logLines(program), ElementsAre(readyLine, "Synchronisierung gestartet …", "Abonnements: 2",
                                               "Lade Demo-Gleise v1.0.0 …", "Installiert: Demo-Gleise",
                                               "Lade Demo-Bahnhof v2.1.0 …", "Installiert: Demo-Bahnhof", doneLine));
    // Only the two subscribed mods are installed; the unsubscribed one gets no folder.
    EXPECT_EQ(fs::statFollow(path::join({mods, "velquor_demo_rails", "mod.json"})).value(), fs::Kind::file);
    EXPECT_EQ(fs::statFollow(path::join({mods, "velquor_demo_station", "mod.json"})).value(), fs::Kind::file);
    EXPECT_FALSE(fs::statFollow(path::join({mods, "velquor_demo_trucks"})).value().has_value());
    EXPECT_TRUE(fs::statFollow(configFile()).value().has_value()) << "a sync saves the form first";
    shot(program, "synced");

    const std::size_t before = logLines(program).size();
    click(control(program, app::idSync));
    // The second run finds both mods up to date and logs five lines without downloading anything.
    ASSERT_TRUE(waitFor([&] { return logLines(program).size() >= before + 5; }));
    const std::vector<std::string> lines = logLines(program);
    EXPECT_THAT(std::vector(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                ElementsAre("Synchronisierung gestartet …", "Abonnements: 2", "Aktuell: Demo-Gleise",
                            "Aktuell: Demo-Bahnhof", doneLine));
    closeWithButton(program);
}

TEST_F(EndToEnd, SecondInstanceIsKeptOutAndClosingWaitsForTheRun) {
    // Every answer of the service comes slowly, so the first instance's run lasts a while.
    const std::string slow = base + "fault/slow=1500/";
    Program& first = launch();
    ASSERT_NE(first.window, nullptr);
    fillForm(first, slow);
    click(control(first, app::idSync));
    ASSERT_TRUE(waitForLogLine(first, "Synchronisierung gestartet …"));

    (void)PostMessageW(first.window, WM_CLOSE, 0, 0);
    const Box refusal = waitForBox(first.processId);
    ASSERT_NE(refusal.window, nullptr);
    EXPECT_EQ(refusal.text, "Bitte die laufende Synchronisierung abschließen lassen.");
    shot(first, "close-refused");
    ASSERT_TRUE(answer(refusal));
    EXPECT_TRUE(IsWindow(first.window));

    // The second instance shares the settings the first one saved when its run started.
    Program& second = launch();
    ASSERT_NE(second.window, nullptr);
    ASSERT_TRUE(waitFor([&] { return logLines(second).size() >= 2; }, 10s));
    // The second instance cannot take the key combination the first one holds, and logs that as
    // its second line.
    EXPECT_THAT(logLines(second), ElementsAre(readyLine, "Tastenkombination konnte nicht registriert werden (bereits belegt?)."));
    click(control(second, app::idSync));
    ASSERT_TRUE(waitForLogLine(second, "FEHLER: Eine Synchronisierung läuft bereits"))
        << ::testing::PrintToString(logLines(second));
    // Only if the first run is still going does the refusal prove that runs exclude each other.
    EXPECT_THAT(logLines(first), Not(testing::Contains(doneLine))) << "the first run ended too soon to prove anything";
    shot(second, "second-instance");
    closeWithButton(second);

    // The slow service makes the first run long, so this allows up to 120 s for it to finish.
    ASSERT_TRUE(waitForLogLine(first, doneLine, 120s)) << ::testing::PrintToString(logLines(first));
    closeWithButton(first);
}

TEST_F(EndToEnd, RunningGameStopsTheSync) {
    // KT_E2E_GAME names a program that stands in for the running game. It is started before the
    // manager so the sync finds it.
    const std::string game = windowsPath(environment("KT_E2E_GAME"));
    ASSERT_FALSE(game.empty()) << "KT_E2E_GAME is not set";
    std::wstring commandLine = L"\"" + win::ptr(game) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(win::ptr(game).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info));
    const win::KernelHandle gameThread(info.hThread);
    const win::KernelHandle gameProcess(info.hProcess);

    Program& program = launch();
    ASSERT_NE(program.window, nullptr);
    fillForm(program, base);
    click(control(program, app::idSync));
    ASSERT_TRUE(waitForLogLine(program, "FEHLER: Transport Fever 3 zuerst beenden."))
        << ::testing::PrintToString(logLines(program));
    shot(program, "game-running");
    (void)TerminateProcess(gameProcess.get(), 0);
    // The refused sync installed nothing: the first subscribed mod has no folder.
    EXPECT_FALSE(fs::statFollow(path::join({mods, "velquor_demo_rails"})).value().has_value());
    closeWithButton(program);
}

}  // namespace
}  // namespace kt::e2e
