/*
 * Checks three shell control helpers against a test window. msg shows one warning box owned by the
 * main window. setBusy sets state.busy and disables exactly the five working buttons, leaving
 * every other control enabled. openURL reports a path it cannot open with a message box.
 */
#include "main_windows/shell/controls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main_windows/shell/state.h"
#include "tests/main_windows/support/files.h"
#include "tests/main_windows/support/window.h"

namespace kt::shell {
namespace {

using ::testing::ElementsAre;

class Controls : public ::testing::Test {
protected:
    testing::TestWindow window{testing::freshTestFolder()};
};

TEST_F(Controls, MsgShowsAWarningBoxOwnedByTheMainWindow) {
    msg("Der lokale TF3-Ordner wurde nicht gefunden.");
    const std::vector<testing::Box> boxes = window.boxes.take();
    // take() drains the boxes recorded so far, so exactly one means msg showed one box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Der lokale TF3-Ordner wurde nicht gefunden.");
    EXPECT_EQ(boxes[0].owner, state.mainWindow);
}

TEST_F(Controls, SetBusyGreysTheFiveWorkingButtonsOnly) {
    const std::vector<HWND> working = {state.syncButton, state.saveButton, state.refreshButton, state.subscribeButton,
                                       state.unsubscribeButton};
    auto isWorking = [&](HWND control) { return std::ranges::find(working, control) != working.end(); };

    setBusy(true);
    EXPECT_TRUE(state.busy);
    // Busy: a control is enabled exactly when it is not one of the five working buttons.
    for (HWND control : window.controls) EXPECT_EQ(IsWindowEnabled(control) != 0, !isWorking(control));

    // Calling setBusy(false) on controls that are already enabled must still leave every control
    // enabled.
    for (int round = 0; round < 2; ++round) {  // the second time the buttons are enabled already
        setBusy(false);
        EXPECT_FALSE(state.busy);
        for (HWND control : window.controls) EXPECT_TRUE(IsWindowEnabled(control));
    }
}

TEST_F(Controls, OpenUrlOfAMissingFolderSaysSo) {
    openURL("C:\\kt-tests\\does-not-exist\\local\\mods");
    EXPECT_THAT(window.boxes.takeTexts(), ElementsAre("Konnte nicht geöffnet werden."));
}

}  // namespace
}  // namespace kt::shell
