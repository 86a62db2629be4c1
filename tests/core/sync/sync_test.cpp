/*
 * End-to-end tests of syncMods against the test service, or against a fault base that serves a
 * chosen subscription list. Each run gathers the log lines through a sink and compares them in
 * order with the expected messages. It then checks the result, the installed list and the mods
 * folder. Cases cover a fresh install followed by an up-to-date rerun, an update beside a manual
 * folder and an unsubscribed record, foreign records, a failing download, a validation refusal, an
 * empty list, a running game, a linked state folder and a corrupt state file. The last group uses
 * an unreachable base, so its expected errors must arise before the service is contacted.
 */
#include "core/sync/sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/base/path.h"
#include "core/records/json_fields.h"
#include "core/state/state.h"
#include "main_windows/probes/probes.h"
#include "tests/core/service/test_service.h"
#include "tests/core/sync/sync_fixture.h"

namespace kt {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Matcher;
using ::testing::StartsWith;
using test::ModSite;
using testing::testKey;
using testing::testService;

// Logged last only when a run ends with no errors. Failing runs end on their last item or
// unsubscribed line, and the error count goes into the result message.
const char* const finished = "Synchronisierung abgeschlossen. Mods in TF3 aktivieren.";

// Keeps catalog order, which the expected log order in these tests relies on.
std::vector<Item> subscribedItems() {
    std::vector<Item> items;
    for (const Item& item : test::catalogItems()) {
        if (item.Subscribed) items.push_back(item);
    }
    return items;
}

// The line logged before each download; the escaped bytes at the end must match the logged text
// byte for byte.
std::string loading(const Item& item) { return "Lade " + item.Title + " v" + item.Version + " \xE2\x80\xA6"; }

struct SyncOutcome {
    Status result;
    std::vector<std::string> lines;
};

// By default the game is reported stopped and nothing counts as a link. The Config carries base
// and mods, with an empty string and false for its other two fields.
SyncOutcome sync(const std::string& base, const std::string& mods, const GameProbe& game = [] { return Result<bool>(false); },
         const LinkProbe& link = [](const std::string&) { return false; }) {
    SyncOutcome run;
    run.result = syncMods(Config{base, "", mods, false}, testKey, game, link, [&run](std::string_view line) {
        // The sink takes whole lines, one per call.
        EXPECT_EQ(line.find('\n'), std::string_view::npos) << line;
        run.lines.emplace_back(line);
    });
    return run;
}

// The base of a service that answers the subscription list with `items`.
std::string serving(const std::vector<Item>& items) {
    // Items keep the given order, so a test can place a broken item between good ones. Each entry
    // is marked subscribed, and the reply is wrapped with schema 1 and hex-encoded for faultBase.
    json::Value mods = json::Value::array();
    for (const Item& item : items) {
        mods.push_back({{"id", item.ID}, {"folder", item.Folder}, {"title", item.Title}, {"version", item.Version},
                        {"sha256", item.SHA}, {"size", item.Size}, {"download", item.Download},
                        {"subscribed", true}});
    }
    const json::Value reply = {{"schema", 1}, {"mods", mods}};
    return testing::faultBase("body=" + testing::hex(reply.dump()));
}

TEST(SyncTest, InstallsEverySubscriptionThenFindsThemUpToDate) {
    KT_REQUIRE_TEST_SERVICE();
    const std::vector<Item> items = subscribedItems();
    ASSERT_GE(items.size(), 2u);
    ModSite site;
    // The first run logs the count, then a loading line and an installed line per item in
    // subscription order, then finished.
    SyncOutcome first = sync(site.run.base, site.mods);
    ASSERT_TRUE(first.result.has_value()) << first.result.error().message;
    std::vector<Matcher<const std::string&>> expected{"Abonnements: " + std::to_string(items.size())};
    for (const Item& item : items) {
        expected.push_back(loading(item));
        expected.push_back("Installiert: " + item.Title);
    }
    expected.push_back(finished);
    EXPECT_THAT(first.lines, ElementsAreArray(expected));
    EXPECT_EQ(site.loadRecords().size(), items.size());

    // The rerun reports each item as up to date with no loading lines, so the records written by
    // the first run match what the service serves.
    SyncOutcome second = sync(site.run.base, site.mods);
    ASSERT_TRUE(second.result.has_value());
    expected = {"Abonnements: " + std::to_string(items.size())};
    for (const Item& item : items) expected.push_back("Aktuell: " + item.Title);
    expected.push_back(finished);
    EXPECT_THAT(second.lines, ElementsAreArray(expected));
}

// One run meets an update, a manual folder and a record whose mod is no longer subscribed; only
// the manual folder counts as an error.
TEST(SyncTest, UpdateManualFolderAndUnsubscribedRecordInOneRun) {
    KT_REQUIRE_TEST_SERVICE();
    const std::vector<Item> items = subscribedItems();
    ASSERT_GE(items.size(), 2u);
    ModSite site;
    // gone-1 is listed but not subscribed, items[0] gets an old version planted, and items[1] gets
    // a folder with no record, which counts as manual.
    site.saveRecords({{"gone-1", "gone_mod", std::string(64, '3'), "1", site.run.base}});
    site.plantOldVersion(items[0]);
    ASSERT_TRUE(fs::createFolders(site.target(items[1])).has_value());
    test::writeFile(path::join({site.target(items[1]), "mod.lua"}), "manual");

    SyncOutcome run = sync(site.run.base, site.mods);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message, "Synchronisierung beendet: 1 Fehler");
    // The update logs a backup of the prior version. The manual folder is skipped as the only
    // error, and its file is checked below. The unsubscribed record is reported last, after every
    // subscribed item.
    EXPECT_THAT(run.lines,
                ElementsAre("Abonnements: " + std::to_string(items.size()), loading(items[0]),
                            "Installiert: " + items[0].Title, StartsWith("Vorversion gesichert: "),
                            "FEHLER " + items[1].Title + ": Manuell installierte Mod wird nicht überschrieben",
                            "Nicht mehr abonniert: gone_mod \xE2\x80\x93 bleibt aus Sicherheitsgr\xC3\xBC"
                            "nden installiert."));
    EXPECT_EQ(test::readFile(path::join({site.target(items[1]), "mod.lua"})), "manual");
    // The state file is still present after a run that ends with an error.
    EXPECT_TRUE(exists(path::join({site.run.stateFolder, "installed.json"})));
}

TEST(SyncTest, ForeignRecordsAreReportedPerMod) {
    KT_REQUIRE_TEST_SERVICE();
    const std::vector<Item> items = subscribedItems();
    ASSERT_GE(items.size(), 2u);
    ModSite site;
    // The foreign ID owner-1 is given items[0]'s folder in upper case, so this case passes only if
    // folder names are matched without regard to letter case.
    std::string upperFolder = items[0].Folder;
    for (char& c : upperFolder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    site.saveRecords({{"owner-1", upperFolder, std::string(64, '1'), "1", site.run.base},
                      {items[1].ID, items[1].Folder, items[1].SHA, items[1].Version, "https://elsewhere.example/"}});
    // Both refusals must leave the list byte for byte and create no folders, which is checked
    // against this copy and an empty mods snapshot.
    const std::string stateBefore = test::readFile(site.run.statePath);
    SyncOutcome run = sync(site.run.base, site.mods);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message, "Synchronisierung beendet: 2 Fehler");
    EXPECT_THAT(run.lines, ElementsAre(StartsWith("Abonnements: "),
                                       "FEHLER " + items[0].Title + ": Mod-Ordner gehört zu anderer Installation",
                                       "FEHLER " + items[1].Title + ": Vorhandene Installation gehört zu anderer Quelle",
                                       "Nicht mehr abonniert: " + upperFolder +
                                           " \xE2\x80\x93 bleibt aus Sicherheitsgr\xC3\xBCnden installiert."));
    EXPECT_EQ(test::readFile(site.run.statePath), stateBefore);
    EXPECT_TRUE(test::snapshot(site.mods).empty());
}

TEST(SyncTest, FailingDownloadInTheMiddleDoesNotStopTheRun) {
    KT_REQUIRE_TEST_SERVICE();
    const std::vector<Item> items = subscribedItems();
    ASSERT_GE(items.size(), 2u);
    // broken keeps items[1]'s hash and size but gets a new ID, folder, title and a download that
    // does not exist, and it is served between the two good items.
    Item broken = items[1];
    broken.ID = "b" + std::string(23, '0');
    broken.Folder = "broken_mod";
    broken.Title = "Kaputt";
    broken.Download = "files/no-such-package.zip";
    ModSite site;
    SyncOutcome run = sync(serving({items[0], broken, items[1]}), site.mods);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message, "Synchronisierung beendet: 1 Fehler");
    EXPECT_THAT(run.lines, ElementsAre("Abonnements: 3", loading(items[0]), "Installiert: " + items[0].Title,
                                       loading(broken), StartsWith("FEHLER Kaputt: "), loading(items[1]),
                                       "Installiert: " + items[1].Title));
    // The failed item leaves no folder and no stage- entries, and only the two good items are
    // recorded.
    EXPECT_FALSE(exists(path::join({site.mods, "broken_mod"})));
    EXPECT_TRUE(site.stateEntries("stage-").empty());
    EXPECT_EQ(site.loadRecords().size(), 2u);
}

TEST(SyncTest, ItemRefusedByValidation) {
    KT_REQUIRE_TEST_SERVICE();
    Item bad = subscribedItems().at(0);
    // texture_cache is refused by validation, so the item fails with no loading line and no
    // download.
    bad.Folder = "texture_cache";
    ModSite site;
    SyncOutcome run = sync(serving({bad}), site.mods);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message, "Synchronisierung beendet: 1 Fehler");
    EXPECT_THAT(run.lines, ElementsAre("Abonnements: 1", "FEHLER " + bad.Title + ": Ungültige API-Daten"));
    EXPECT_TRUE(test::snapshot(site.mods).empty());
}

TEST(SyncTest, EmptySubscriptionList) {
    KT_REQUIRE_TEST_SERVICE();
    {
        ModSite site;
        SyncOutcome run = sync(serving({}), site.mods);
        ASSERT_TRUE(run.result.has_value());
        EXPECT_THAT(run.lines, ElementsAre("Abonnements: 0", finished));
        // With nothing to install and no records, no state file is written.
        EXPECT_FALSE(exists(site.run.statePath));
    }
    {
        // Every installed record is then reported, in list order, and kept.
        ModSite site;
        site.saveRecords({{"a-1", "first_mod", std::string(64, '1'), "1", site.run.base},
                          {"b-2", "second_mod", std::string(64, '2'), "1", site.run.base}});
        const std::string stateBefore = test::readFile(site.run.statePath);
        SyncOutcome run = sync(serving({}), site.mods);
        ASSERT_TRUE(run.result.has_value());
        const std::string kept = " \xE2\x80\x93 bleibt aus Sicherheitsgr\xC3\xBCnden installiert.";
        EXPECT_THAT(run.lines, ElementsAre("Abonnements: 0", "Nicht mehr abonniert: first_mod" + kept,
                                           "Nicht mehr abonniert: second_mod" + kept, finished));
        // Unsubscribed records are reported, but the state file stays byte for byte.
        EXPECT_EQ(test::readFile(site.run.statePath), stateBefore);
    }
}

TEST(SyncTest, RunningGameStopsBeforeAnythingIsCreated) {
    test::TempFolder root;
    const std::string mods = root.file("local/mods");
    // The game probe reports running, so sync returns at once. The empty snapshot shows that not
    // even local or mods was created.
    SyncOutcome run = sync("https://127.0.0.1:1/", mods, [] { return Result<bool>(true); });
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message, "Transport Fever 3 zuerst beenden.");
    EXPECT_TRUE(run.lines.empty());
    EXPECT_TRUE(test::snapshot(root.path).empty());
}

TEST(SyncTest, StateFolderThatIsALinkIsRefused) {
    ModSite site;
    // Only the state folder is reported as a link, so the error can come from that check alone.
    SyncOutcome run = sync("https://127.0.0.1:1/", site.mods, [] { return Result<bool>(false); },
                   [&site](const std::string& path) { return path == site.run.stateFolder; });
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message, "Interner Statusordner ist eine Verknüpfung");
    EXPECT_TRUE(run.lines.empty());
}

#ifndef _WIN32
// With the real probe: the state folder is a symbolic link to a folder elsewhere.
TEST(SyncTest, StateFolderSymlinkIsRefusedByTheProbe) {
    test::TempFolder root;
    ASSERT_TRUE(fs::createFolders(root.file("local/mods")).has_value());
    ASSERT_TRUE(fs::createFolders(root.file("elsewhere")).has_value());
    // The link sits where stateFolderOf places the state folder. The real probe must spot it, and
    // nothing may be written through it into elsewhere.
    ASSERT_EQ(symlink(root.file("elsewhere").c_str(), root.file("local/.kt-velquor").c_str()), 0);
    SyncOutcome run = sync("https://127.0.0.1:1/", root.file("local/mods"), [] { return Result<bool>(false); },
                   probes::isLink);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message, "Interner Statusordner ist eine Verknüpfung");
    EXPECT_TRUE(test::snapshot(root.file("elsewhere")).empty());
}
#endif

TEST(SyncTest, CorruptStateFileIsReported) {
    ModSite site;
    // Truncated JSON: the parse error must come back as the cause, wrapped in sync's own message,
    // and the file must stay as written.
    test::writeFile(site.run.statePath, "[{");
    SyncOutcome run = sync("https://127.0.0.1:1/", site.mods);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_THAT(run.result.error().message, StartsWith("Installationsliste nicht lesbar: "));
    ASSERT_NE(run.result.error().cause, nullptr);
    EXPECT_EQ(run.result.error().message, "Installationsliste nicht lesbar: " + run.result.error().cause->message);
    EXPECT_FALSE(run.result.error().cause->message.empty());
    EXPECT_EQ(test::readFile(site.run.statePath), "[{");
    EXPECT_TRUE(run.lines.empty());
}

// The state folder is the sibling .kt-velquor of mods; the POSIX case shows that a trailing
// separator on mods does not shift it.
TEST(SyncTest, StateFolderLiesBesideTheModsFolder) {
#ifdef _WIN32
    EXPECT_EQ(stateFolderOf("C:\\Game\\local\\mods"), "C:\\Game\\local\\.kt-velquor");
#else
    EXPECT_EQ(stateFolderOf("/game/local/mods/"), "/game/local/.kt-velquor");
#endif
}

}  // namespace
}  // namespace kt
