/*
 * Checks run(body), which starts a synchronisation from the settings form. It checks and saves the
 * form, logs a start line, takes the system mutex named syncMutexName, and calls the SyncBody with
 * the config, clear key and a LogSink while run itself has already returned. A failed Status
 * becomes a final "FEHLER: " line, after which state.busy clears and the buttons return. Every
 * call stamps lastSyncStart, even when it is refused because a run is under way, the form is
 * invalid, or the config cannot be written. Another process holding the mutex makes the run fail,
 * while an abandoned mutex does not block it.
 */
#include "main_windows/shell/sync_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "main_windows/shell/controls.h"
#include "main_windows/shell/handles.h"
#include "main_windows/shell/state.h"
#include "main_windows/shell/text.h"
#include "tests/main_windows/support/child.h"
#include "tests/main_windows/support/files.h"
#include "tests/main_windows/support/form_fill.h"
#include "tests/main_windows/support/window.h"

namespace kt::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A finished task may still be giving the mutex back after its result was shown.
void waitUntilMutexIsFree() {
    // Opens the same named mutex and waits up to 10 s; WAIT_ABANDONED also counts, because a
    // holder may end without releasing it.
    const win::KernelHandle mutex(CreateMutexW(nullptr, FALSE, win::ptr(syncMutexName).c_str()));
    const DWORD taken = WaitForSingleObject(mutex.get(), 10000);
    ASSERT_TRUE(taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED);
    ReleaseMutex(mutex.get());
}

class SyncRun : public ::testing::Test {
protected:
    void SetUp() override { mods = testing::fillValidForm(folder); }

    // Starts a run and dispatches messages until it has ended.
    void runToTheEnd(const SyncBody& body) {
        run(body);
        // run returns before the body ends, so messages are dispatched until state.busy turns
        // false.
        ASSERT_TRUE(testing::pumpUntil([] { return !state.busy; }));
        waitUntilMutexIsFree();
    }

    std::string folder = testing::freshTestFolder();
    testing::TestWindow window{folder};
    std::string mods;
    std::atomic<int> calls{0};
    // Counts its calls so a test can prove the body never ran.
    SyncBody countingBody = [this](const Config&, const std::string&, const LogSink&) -> Status {
        ++calls;
        return {};
    };
};

TEST_F(SyncRun, AThousandLinesArriveAllAndInOrder) {
    Config seenConfig;
    std::string seenKey;
    runToTheEnd([&](const Config& config, const std::string& key, const LogSink& log) -> Status {
        seenConfig = config;
        seenKey = key;
        for (int i = 0; i < 1000; ++i) log("Zeile " + std::to_string(i));
        return {};
    });

    std::vector<std::string> expected = {"Synchronisierung gestartet …"};
    for (int i = 0; i < 1000; ++i) expected.push_back("Zeile " + std::to_string(i));
    EXPECT_EQ(testing::logControlLines(), expected);
    // The file uses LF, so it splits on "\n" into the same lines as the control.
    EXPECT_EQ(testing::splitLines(testing::readFile(folder + "\\sync.log"), "\n"), expected);

    EXPECT_EQ(seenKey, testing::testKey);
    EXPECT_EQ(seenConfig.Base, testing::testAddress);
    EXPECT_EQ(seenConfig.Mods, mods);
    EXPECT_FALSE(seenConfig.Secret.empty());
    // Every start saves the form first; the key is in neither file in clear text.
    const std::string config = testing::readFile(state.configPath);
    // The Secret handed to the body is the one just written to the config file.
    EXPECT_NE(config.find(seenConfig.Secret), std::string::npos);
    EXPECT_EQ(config.find(testing::testKey), std::string::npos);
    EXPECT_EQ(testing::readFile(folder + "\\sync.log").find(testing::testKey), std::string::npos);
    EXPECT_THAT(window.boxes.takeTexts(), IsEmpty());
}

TEST_F(SyncRun, AnErrorIsTheLastLineAndTheButtonsComeBack) {
    runToTheEnd([](const Config&, const std::string&, const LogSink& log) -> Status {
        log("Abonnements: 0");
        // The failure's message becomes the last line, after "FEHLER: ".
        return fail("Transport Fever 3 zuerst beenden.");
    });
    EXPECT_THAT(testing::logControlLines(), ElementsAre("Synchronisierung gestartet …", "Abonnements: 0",
                                               "FEHLER: Transport Fever 3 zuerst beenden."));
    EXPECT_TRUE(IsWindowEnabled(state.syncButton));
    EXPECT_TRUE(IsWindowEnabled(state.saveButton));
}

TEST_F(SyncRun, WhileARunIsUnderWayAnotherStartOnlyResetsTheClock) {
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    // The body waits until released, keeping the first run under way while run is called again.
    run([&](const Config&, const std::string&, const LogSink&) -> Status {
        started = true;
        while (!release) Sleep(5);
        return {};
    });
    ASSERT_TRUE(testing::pumpUntil([&] { return started.load(); }));
    EXPECT_TRUE(state.busy);
    EXPECT_FALSE(IsWindowEnabled(state.syncButton));

    // Cleared so the check below shows that even the refused second start writes the clock.
    state.lastSyncStart = {};
    run(countingBody);
    EXPECT_NE(state.lastSyncStart, std::chrono::steady_clock::time_point{});

    release = true;
    ASSERT_TRUE(testing::pumpUntil([] { return !state.busy; }));
    waitUntilMutexIsFree();
    // The second body never ran, and no second start line was logged.
    EXPECT_EQ(calls, 0);
    EXPECT_THAT(testing::logControlLines(), ElementsAre("Synchronisierung gestartet …"));
}

TEST_F(SyncRun, AnInvalidFormShowsItsMessageAndLogsNothing) {
    set(state.keyEdit, "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef");
    // The 64-character key with upper-case letters fails the form check, so the run stops before
    // saving or logging.
    state.lastSyncStart = {};
    run(countingBody);
    EXPECT_NE(state.lastSyncStart, std::chrono::steady_clock::time_point{});
    EXPECT_THAT(window.boxes.takeTexts(),
                ElementsAre("Bitte den 64-stelligen API-Schlüssel aus deinem Web-Konto eintragen."));
    EXPECT_FALSE(state.busy);
    EXPECT_THAT(testing::logControlLines(), IsEmpty());
    // Nothing was saved, so the form check comes before the save.
    EXPECT_FALSE(testing::exists(state.configPath));
    EXPECT_EQ(calls, 0);
}

TEST_F(SyncRun, SettingsThatCannotBeSavedStopTheStart) {
    // The folder does not exist, so saving fails; exactly one box is shown and the body never
    // starts.
    state.configPath = folder + "\\missing\\config.json";
    run(countingBody);
    EXPECT_EQ(window.boxes.takeTexts().size(), 1u);
    EXPECT_FALSE(state.busy);
    EXPECT_THAT(testing::logControlLines(), IsEmpty());
    EXPECT_EQ(calls, 0);
}

TEST_F(SyncRun, AnotherInstanceHoldingTheMutexRefusesTheRun) {
    testing::MutexHolder holder;
    // Starts another process that takes syncMutexName and keeps it while run is called.
    ASSERT_TRUE(testing::startMutexHolder(testing::HoldEnd::release, holder));
    run(countingBody);
    ASSERT_TRUE(testing::pumpUntil([] { return !state.busy; }));
    testing::stopMutexHolder(holder);

    EXPECT_EQ(calls, 0);
    EXPECT_THAT(testing::logControlLines(),
                ElementsAre("Synchronisierung gestartet …", "FEHLER: Eine Synchronisierung läuft bereits"));
    EXPECT_TRUE(IsWindowEnabled(state.syncButton));
    EXPECT_THAT(window.boxes.takeTexts(), IsEmpty());
}

TEST_F(SyncRun, AnAbandonedMutexDoesNotBlock) {
    // Kept open so the mutex outlives the instance that abandons it.
    const win::KernelHandle mutex(CreateMutexW(nullptr, FALSE, win::ptr(syncMutexName).c_str()));
    testing::MutexHolder holder;
    ASSERT_TRUE(testing::startMutexHolder(testing::HoldEnd::abandon, holder));
    // Waits up to 30 s for that process to end, leaving the mutex abandoned.
    ASSERT_EQ(WaitForSingleObject(holder.process.get(), 30000), WAIT_OBJECT_0);

    runToTheEnd(countingBody);
    // The body ran once, and no error line follows the start line.
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(testing::logControlLines(), ElementsAre("Synchronisierung gestartet …"));
}

}  // namespace
}  // namespace kt::shell
