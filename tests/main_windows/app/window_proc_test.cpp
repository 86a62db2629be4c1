/*
 * Drives the main window's procedure directly with SendMessageW and checks its answers to close,
 * command, catalog-done and timer messages. Each test runs on a fresh folder and TestWindow, with
 * the form made valid by SetUp. Message boxes are captured by window.boxes and read back with
 * takeTexts. The shared shell::state (busy flag, last sync start, control handles) is set before a
 * message and inspected after it, and tests that set busy clear it again at the end.
 */
#include "main_windows/app/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "main_windows/catalog/catalog.h"
#include "main_windows/shell/bridge.h"
#include "main_windows/shell/controls.h"
#include "main_windows/shell/state.h"
#include "tests/main_windows/support/files.h"
#include "tests/main_windows/support/form_fill.h"
#include "tests/main_windows/support/window.h"

namespace kt::app {
namespace {

using namespace std::chrono_literals;
using shell::state;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The exact box text expected when a tick starts a run with an invalid key, so a change of wording
// fails these cases.
constexpr char keyMessage[] = "Bitte den 64-stelligen API-Schlüssel aus deinem Web-Konto eintragen.";

class WindowProcedure : public ::testing::Test {
protected:
    void SetUp() override { testing::fillValidForm(folder); }

    // Sends synchronously to the main window held in shell::state with lParam 0, so the result is
    // the procedure's own return value.
    LRESULT send(UINT message, WPARAM wParam = 0) { return SendMessageW(state.mainWindow, message, wParam, 0); }

    // folder is declared before window, so it is initialized first and is ready when the window is
    // built on it.
    std::string folder = testing::freshTestFolder();
    testing::TestWindow window{folder};
};

TEST_F(WindowProcedure, ClosingIsRefusedWhileBusyAndDestroysTheWindowOtherwise) {
    shell::setBusy(true);
    EXPECT_EQ(send(WM_CLOSE), 0);
    EXPECT_THAT(window.boxes.takeTexts(), ElementsAre("Bitte die laufende Synchronisierung abschließen lassen."));
    EXPECT_TRUE(IsWindow(window.window.get()));

    shell::setBusy(false);
    // The handle is copied before closing, because IsWindow has to be asked about it after the
    // window is destroyed.
    const HWND handle = window.window.get();
    EXPECT_EQ(send(WM_CLOSE), 0);
    EXPECT_FALSE(IsWindow(handle));
    // The destroyed window ended the message loop.
    MSG quit{};
    // PM_REMOVE takes WM_QUIT out of the queue, so it does not stay behind after the check.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_TRUE(window.boxes.takeTexts().empty());
}

TEST_F(WindowProcedure, OpenModsFolderNeedsAnExistingFolder) {
    testing::writeFile(folder + "\\plain-file", "x");
    // Empty text, a path to a plain file and a missing path all count as not found, and each gives
    // the same single box.
    for (const std::string& typed : {std::string(), folder + "\\plain-file", folder + "\\missing"}) {
        SCOPED_TRACE(typed);
        shell::set(state.modsEdit, typed);
        EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(idOpenModsFolder, BN_CLICKED)), 0);
        EXPECT_THAT(window.boxes.takeTexts(), ElementsAre("Mod-Ordner wurde noch nicht gefunden."));
    }
}

TEST_F(WindowProcedure, OnlyTheTwoNotificationsOfSearchAndListAreHandled) {
    // Both items share one ID, so only the title shows which item the details belong to.
    Item first;
    first.ID = "64b7f0a1c2d3e4f5a6b7c8d9";
    first.Title = "Erste";
    Item second = first;
    second.Title = "Zweite";
    shell::catalogReplies.put(shell::CatalogReply{.items = {first, second}});
    EXPECT_EQ(send(shell::msgCatalogDone), 0);

    (void)SendMessageW(state.catalogList, LB_SETCURSEL, 1, 0);
    (void)send(WM_COMMAND, MAKEWPARAM(idCatalogList, LBN_DBLCLK));
    // LBN_DBLCLK is not handled, so the details still show the first line, which the reply
    // selected.
    EXPECT_TRUE(testing::controlText(state.detailEdit).starts_with("Erste"));
    (void)send(WM_COMMAND, MAKEWPARAM(idCatalogList, LBN_SELCHANGE));
    EXPECT_TRUE(testing::controlText(state.detailEdit).starts_with("Zweite"));

    // Only EN_CHANGE filters: another notification leaves the list alone.
    SendMessageW(state.searchEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"zweite"));
    (void)SendMessageW(state.catalogList, LB_SETCURSEL, 0, 0);
    (void)send(WM_COMMAND, MAKEWPARAM(idSearch, EN_UPDATE));
    // The list already shrank to one line when WM_SETTEXT raised EN_CHANGE. EN_UPDATE must leave
    // that filtered list as it is.
    EXPECT_EQ(SendMessageW(state.catalogList, LB_GETCOUNT, 0, 0), 1) << "WM_SETTEXT itself sent EN_CHANGE";
    (void)send(WM_COMMAND, MAKEWPARAM(4711, BN_CLICKED));
    // Neither EN_UPDATE nor a command from the unknown id 4711 may open a box.
    EXPECT_THAT(window.boxes.takeTexts(), IsEmpty());
}

// One case of the automatic sync check: tick box, busy flag, time since the last start and key
// text, plus whether a run should begin.
struct Tick {
    const char* name;
    bool ticked;
    bool busy;
    std::chrono::seconds sinceLastStart;
    const char* key;
    bool startsRun;
};

class AutomaticSync : public WindowProcedure, public ::testing::WithParamInterface<Tick> {};

// A started run shows itself here through the form check: the key is not a valid one.
TEST_P(AutomaticSync, TheTickStartsARunOnlyWhenEveryTestHolds) {
    const Tick& c = GetParam();
    shell::set(state.keyEdit, c.key);
    if (c.ticked) (void)SendMessageW(state.autoCheck, BM_SETCHECK, BST_CHECKED, 0);
    shell::setBusy(c.busy);
    // lastStart lies sinceLastStart in the past. The 301s and 299s cases sit on either side of the
    // five minutes, 300s.
    const auto lastStart = std::chrono::steady_clock::now() - c.sinceLastStart;
    state.lastSyncStart = lastStart;

    // WM_TIMER with timerId is the tick. The procedure returns 0 whether or not it starts a run.
    EXPECT_EQ(send(WM_TIMER, timerId), 0);

    if (c.startsRun) {
        EXPECT_THAT(window.boxes.takeTexts(), ElementsAre(keyMessage));
        EXPECT_GT(state.lastSyncStart, lastStart) << "an attempt restarts the five minutes";
    } else {
        EXPECT_THAT(window.boxes.takeTexts(), IsEmpty());
        EXPECT_EQ(state.lastSyncStart, lastStart);
    }
    // busy ends as it was set in every case, including AllHold, where the started run is stopped
    // by the form check.
    EXPECT_EQ(state.busy, c.busy);
    // Reset for the next case, since a busy window refuses WM_CLOSE.
    shell::setBusy(false);
}

// The name field becomes each case's test name, for example
// Cases/AutomaticSync.TheTickStartsARunOnlyWhenEveryTestHolds/TooEarly. KeyOnlySpaces shows that a
// key of only white space stops the tick even an hour after the last start.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutomaticSync,
    ::testing::Values(Tick{"AllHold", true, false, 301s, "kein-gültiger-schlüssel", true},
                      Tick{"NotTicked", false, false, 301s, "kein-gültiger-schlüssel", false},
                      Tick{"Busy", true, true, 301s, "kein-gültiger-schlüssel", false},
                      Tick{"TooEarly", true, false, 299s, "kein-gültiger-schlüssel", false},
                      Tick{"KeyOnlySpaces", true, false, 3600s, "   \t ", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kt::app
