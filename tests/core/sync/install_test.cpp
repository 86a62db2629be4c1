/*
 * Tests installItem against the running test service. Each case uses a fresh ModSite, which holds
 * the mods folder, the state folder, the run settings and the reported lines. The first part
 * covers a first install, the up-to-date check, an update with backup, reinstalling a record whose
 * folder is gone, and refusals that must change nothing. It also covers which of two matching
 * records is replaced and the second game check after the download. The second part records every
 * disk-changing fs operation of a clean install. It then replays the install, failing each
 * operation in turn, and off Windows it forks a child that exits abruptly before each one.
 * Afterwards the mods folder must hold one whole version, and the old version must survive
 * somewhere.
 */
#include "core/sync/install.h"

#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/base/path.h"
#include "core/state/state.h"
#include "core/sync/names.h"
#include "tests/core/service/test_service.h"
#include "tests/core/sync/sync_fixture.h"

namespace kt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::ModSite;

std::string upper(std::string text) {
    // The cast to unsigned char keeps bytes above 127 valid for std::toupper. The result differs
    // from the input only in the case of ASCII letters.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What the mods folder and the list look like, to prove that a refused install changed nothing.
struct Picture {
    // Entry names of the mods folder with their kinds, as test::snapshot reports them.
    std::map<std::string, fs::Kind> mods;
    // Raw text of the state file, or empty when it is absent or cannot be read.
    std::string state;
    friend bool operator==(const Picture&, const Picture&) = default;
};

Picture picture(const ModSite& site) {
    auto state = fs::readFileIfExists(site.run.statePath);
    // A read error and an absent file both give an empty string, so the two compare equal.
    return {test::snapshot(site.mods), state && *state ? **state : std::string()};
}

TEST(InstallTest, FirstInstallRecordsTheMod) {
    KT_REQUIRE_TEST_SERVICE();
    ModSite site;
    const Item& item = test::catalogItems().at(0);
    // A first install reports two lines, writes a record whose origin is the run's base, and
    // leaves no stage- folder behind. The list in memory must equal the one on disk.
    ASSERT_TRUE(installItem(site.run, item).has_value());
    EXPECT_THAT(site.lines, ElementsAre(StartsWith("Lade " + item.Title + " v" + item.Version),
                                        "Installiert: " + item.Title));
    EXPECT_TRUE(test::readFile(path::join({site.target(item), "mod.json"})).find(item.Folder) != std::string::npos);
    const std::vector<Record> expected{{item.ID, item.Folder, item.SHA, item.Version, site.run.base}};
    EXPECT_EQ(site.loadRecords(), expected);
    EXPECT_EQ(site.run.installed, expected);
    EXPECT_TRUE(site.stateEntries("stage-").empty());
}

TEST(InstallTest, UpToDateWhenDigestMatchesAndModFileIsThere) {
    KT_REQUIRE_TEST_SERVICE();
    // Either mod.json or mod.lua makes the folder count as installed. With the matching digest on
    // record, only one "up to date" line is reported and nothing changes.
    for (const std::string& modFile : {"mod.json", "mod.lua"}) {
        ModSite site;
        const Item& item = test::catalogItems().at(0);
        ASSERT_TRUE(fs::createFolders(site.target(item)).has_value());
        test::writeFile(path::join({site.target(item), modFile}), "x");
        site.saveRecords({{item.ID, item.Folder, item.SHA, item.Version, site.run.base}});
        const Picture before = picture(site);
        ASSERT_TRUE(installItem(site.run, item).has_value()) << modFile;
        EXPECT_THAT(site.lines, ElementsAre("Aktuell: " + item.Title)) << modFile;
        EXPECT_EQ(picture(site), before) << modFile;
    }
}

// A folder without mod.json or mod.lua is no installed mod, even with the right digest on record.
TEST(InstallTest, OtherFilesDoNotCountAsInstalled) {
    KT_REQUIRE_TEST_SERVICE();
    ModSite site;
    const Item& item = test::catalogItems().at(0);
    ASSERT_TRUE(fs::createFolders(site.target(item)).has_value());
    test::writeFile(path::join({site.target(item), "mod.txt"}), "x");
    site.saveRecords({{item.ID, item.Folder, item.SHA, item.Version, site.run.base}});
    ASSERT_TRUE(installItem(site.run, item).has_value());
    // Three lines are expected. In the update test below, the third line reports the backup of the
    // folder that was already there.
    ASSERT_EQ(site.lines.size(), 3u);
    EXPECT_EQ(site.lines[1], "Installiert: " + item.Title);
    EXPECT_TRUE(regular(path::join({site.target(item), "mod.json"})));
}

TEST(InstallTest, UpdateKeepsTheOldVersionAsBackup) {
    KT_REQUIRE_TEST_SERVICE();
    ModSite site;
    const Item& item = test::catalogItems().at(0);
    // After the update, old-only.txt is gone from the target. So the folder is replaced as a
    // whole, not merged.
    site.plantOldVersion(item);
    ASSERT_TRUE(installItem(site.run, item).has_value());
    ASSERT_EQ(site.lines.size(), 3u);
    EXPECT_EQ(site.lines[1], "Installiert: " + item.Title);
    ASSERT_THAT(site.lines[2], StartsWith("Vorversion gesichert: "));
    // The backup path is cut from the message and must be the only backup- entry in the state
    // folder.
    const std::string backup = site.lines[2].substr(std::string("Vorversion gesichert: ").size());
    EXPECT_EQ(site.stateEntries("backup-"), std::vector<std::string>{backup});
    EXPECT_EQ(test::readFile(path::join({backup, "mod.json"})), test::oldModJson);
    EXPECT_NE(test::readFile(path::join({site.target(item), "mod.json"})), test::oldModJson);
    EXPECT_FALSE(fs::statNoFollow(path::join({site.target(item), "old-only.txt"}))->has_value());
    EXPECT_EQ(site.loadRecords(),
              (std::vector<Record>{{item.ID, item.Folder, item.SHA, item.Version, site.run.base}}));
}

TEST(InstallTest, RecordWhoseFolderWasDeletedIsReinstalledInPlace) {
    KT_REQUIRE_TEST_SERVICE();
    ModSite site;
    const Item& item = test::catalogItems().at(0);
    const Record before{"other-1", "other_one", std::string(64, '1'), "1", site.run.base};
    const Record after{"other-2", "other_two", std::string(64, '2'), "1", site.run.base};
    // The item's record carries a stale digest but has no folder. The install runs without a
    // backup, and the record keeps its place between the other two.
    site.saveRecords({before, {item.ID, item.Folder, std::string(64, '0'), "0.1", site.run.base}, after});
    ASSERT_TRUE(installItem(site.run, item).has_value());
    EXPECT_THAT(site.lines, ElementsAre(StartsWith("Lade "), "Installiert: " + item.Title));
    EXPECT_TRUE(site.stateEntries("backup-").empty());
    EXPECT_EQ(site.loadRecords(),
              (std::vector<Record>{before, {item.ID, item.Folder, item.SHA, item.Version, site.run.base}, after}));
}

// Every refusal happens before anything on disk changes.
TEST(InstallTest, RefusalsChangeNothing) {
    KT_REQUIRE_TEST_SERVICE();
    const Item& item = test::catalogItems().at(0);
    struct Case {
        const char* name;
        std::function<void(ModSite&, Item&)> arrange;
        std::string message;
    };
    // The lambdas capture this by reference, so it must outlive the loop below.
    const std::string base = testing::testService().base;
    const Case cases[] = {
        {"manual folder",
         [](ModSite& site, Item& it) {
             ASSERT_TRUE(fs::createFolders(site.target(it)).has_value());
             test::writeFile(path::join({site.target(it), "mod.lua"}), "manual");
         },
         "Manuell installierte Mod wird nicht überschrieben"},
        {"folder owned by another record, other letter case",
         [&](ModSite& site, Item& it) {
             // Another record's folder differs only in letter case, so folder names are compared
             // without regard to case.
             site.saveRecords({{"someone-else", upper(it.Folder), std::string(64, '1'), "1", base}});
         },
         "Mod-Ordner gehört zu anderer Installation"},
        {"record from another origin",
         [](ModSite& site, Item& it) {
             site.saveRecords({{it.ID, it.Folder, it.SHA, it.Version, "https://elsewhere.example/"}});
         },
         "Vorhandene Installation gehört zu anderer Quelle"},
        {"record with the folder in another letter case",
         [&](ModSite& site, Item& it) {
             // Same id, and the folder differs only in case: this is refused with the same message
             // as a foreign origin.
             site.saveRecords({{it.ID, upper(it.Folder), std::string(64, '1'), "1", base}});
         },
         "Vorhandene Installation gehört zu anderer Quelle"},
        {"target folder is a link",
         [&](ModSite& site, Item& it) {
             ASSERT_TRUE(fs::createFolders(site.target(it)).has_value());
             site.saveRecords({{it.ID, it.Folder, std::string(64, '1'), "1", base}});
             // Only the exact target path counts as a link. Every other path still goes through
             // the run's normal check.
             site.run.isLink = [target = site.target(it)](const std::string& path) { return path == target; };
         },
         "Mod-Ordner ist eine Verknüpfung"},
        {"game running before staging",
         [](ModSite& site, Item&) { site.run.gameRunning = []() -> Result<bool> { return true; }; },
         "Transport Fever 3 zuerst beenden."},
        {"game probe cannot tell",
         [](ModSite& site, Item&) {
             // A probe that cannot answer refuses the install with the probe's own message.
             site.run.gameRunning = []() -> Result<bool> { return fail("no process list"); };
         },
         "no process list"},
        {"invalid folder name", [](ModSite&, Item& it) { it.Folder = "../escape"; }, "Ungültige API-Daten"},
        {"invalid digest", [](ModSite&, Item& it) { it.SHA = "xyz"; }, "Ungültige API-Daten"},
    };
    for (const Case& c : cases) {
        ModSite site;
        Item changed = item;
        c.arrange(site, changed);
        // Taken after arranging, so only changes made by installItem can show up as a difference.
        const Picture before = picture(site);
        Status result = installItem(site.run, changed);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
        EXPECT_EQ(picture(site), before) << c.name;
        EXPECT_TRUE(site.stateEntries("stage-").empty()) << c.name;
        EXPECT_TRUE(site.lines.empty()) << c.name;
    }
}

// Of two records with the item's identity the later one is compared and replaced; the earlier
// one stays as it was.
TEST(InstallTest, LaterOfTwoMatchingRecordsIsReplaced) {
    KT_REQUIRE_TEST_SERVICE();
    ModSite site;
    const Item& item = test::catalogItems().at(0);
    // Had the earlier record been compared, its foreign origin would have refused the install, as
    // in the refusal cases. Success shows that the later record was used.
    const Record earlier{item.ID, item.Folder, std::string(64, '1'), "0.1", "https://elsewhere.example/"};
    site.saveRecords({earlier, {item.ID, item.Folder, std::string(64, '2'), "0.2", site.run.base}});
    ASSERT_TRUE(installItem(site.run, item).has_value());
    EXPECT_EQ(site.loadRecords(),
              (std::vector<Record>{earlier, {item.ID, item.Folder, item.SHA, item.Version, site.run.base}}));
}

// The game may start while the package downloads: the second look, right before the swap, stops
// the install and the staged files go.
TEST(InstallTest, GameStartedDuringDownloadStopsBeforeTheSwap) {
    KT_REQUIRE_TEST_SERVICE();
    const Item& item = test::catalogItems().at(0);
    for (bool update : {false, true}) {
        ModSite site;
        if (update) site.plantOldVersion(item);
        int calls = 0;
        // Returns false on the first probe and true from the second on. A count of 2 shows one
        // check before the download and one before the swap.
        site.run.gameRunning = [&calls]() -> Result<bool> { return ++calls > 1; };
        const Picture before = picture(site);
        Status result = installItem(site.run, item);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "Transport Fever 3 zuerst beenden.");
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(picture(site), before);
        EXPECT_TRUE(site.stateEntries("stage-").empty());
        EXPECT_TRUE(site.stateEntries("backup-").empty());
    }
}

// ---- Faults and crashes at every step that changes the disk ----

struct Operation {
    // Kind of the operation, as the fault hook sees it.
    fs::Op op;
    // Path passed to the fault hook with the operation.
    std::string path;
};

const char* opName(fs::Op op) {
    switch (op) {
        case fs::Op::createFolder: return "createFolder";
        case fs::Op::createFile: return "createFile";
        case fs::Op::write: return "write";
        case fs::Op::flush: return "flush";
        case fs::Op::close: return "close";
        case fs::Op::rename: return "rename";
        case fs::Op::remove: return "remove";
    }
    // Reached only for a value outside the named enumerators.
    return "?";
}

// The operations a clean install performs, from the staging folder on.
std::vector<Operation> recordOperations(bool update) {
    // The old version is planted before the guard exists, so only the install's own operations are
    // recorded. The hook never fails, and the length of the list sets how many fault and crash
    // rounds follow.
    ModSite site;
    const Item& item = test::catalogItems().at(0);
    if (update) site.plantOldVersion(item);
    std::vector<Operation> seen;
    {
        test::FaultHookGuard guard([&seen](fs::Op op, std::string_view path) -> Status {
            seen.push_back({op, std::string(path)});
            return {};
        });
        EXPECT_TRUE(installItem(site.run, item).has_value());
    }
    return seen;
}

std::map<std::string, std::string> contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& [name, kind] : test::snapshot(folder)) {
        // Only regular files are kept, name to content. Entries of other kinds are skipped.
        if (kind == fs::Kind::file) files[name] = test::readFile(path::join({folder, name}));
    }
    return files;
}

struct Versions {
    std::map<std::string, std::string> old;
    std::map<std::string, std::string> fresh;
};

const Versions& versions() {
    // Built once on first use, with an unfaulted update on a fresh site. It yields the old and new
    // folder contents that every later check compares against.
    static const Versions both = [] {
        Versions v;
        ModSite site;
        const Item& item = test::catalogItems().at(0);
        site.plantOldVersion(item);
        v.old = contents(site.target(item));
        EXPECT_TRUE(installItem(site.run, item).has_value());
        v.fresh = contents(site.target(item));
        return v;
    }();
    return both;
}

bool holdsWriteLeftover(const ModSite& site) {
    for (const auto& [name, kind] : test::snapshot(site.local)) {
        if (name.find(".kt-write-") != std::string::npos) return true;
    }
    return false;
}

// After a fault: the mods folder holds one whole version, the list agrees with it, and the old
// version is never lost.
void checkAfterFault(ModSite& site, const Item& item, bool update, const Status& result, const std::string& label) {
    const Versions& v = versions();
    const bool present = exists(site.target(item));
    const auto now = present ? contents(site.target(item)) : std::map<std::string, std::string>{};
    const std::vector<Record> records = site.loadRecords();
    // The list must hold exactly one record, and it must carry the new digest.
    const bool recordedNew = records.size() == 1 && records[0].SHA == item.SHA;
    // On success the folder holds the new version, the list records it, and an update's backup
    // holds the old files.
    if (result) {
        EXPECT_TRUE(present) << label;
        EXPECT_EQ(now, v.fresh) << label;
        EXPECT_TRUE(recordedNew) << label;
        if (update) {
            ASSERT_THAT(site.lines.back(), StartsWith("Vorversion gesichert: ")) << label;
            const std::string backup = site.lines.back().substr(std::string("Vorversion gesichert: ").size());
            EXPECT_EQ(contents(backup), v.old) << label;
        }
        return;
    }
    const std::string& message = result.error().message;
    // When the list cannot be saved, folder and list may disagree, so no further check applies.
    // The two tests below cover that case.
    if (message.starts_with("Status nicht speicherbar")) return;  // the one documented mismatch
    EXPECT_FALSE(recordedNew) << label;
    if (update) {
        ASSERT_EQ(records.size(), 1u) << label;
        // After a failed update the planted record, with its digest unchanged, must still be the
        // only one.
        EXPECT_EQ(records[0].SHA, std::string(64, '0')) << label;
        if (present) {
            EXPECT_EQ(now, v.old) << label << ": " << message;
        } else {
            // Only when putting the old version back failed, and then the message names it.
            const auto at = message.find("Sicherung: ");
            ASSERT_NE(at, std::string::npos) << label << ": " << message;
            EXPECT_EQ(contents(message.substr(at + std::string("Sicherung: ").size())), v.old) << label;
        }
    } else {
        EXPECT_TRUE(records.empty()) << label;
        EXPECT_FALSE(present) << label << ": " << message;
    }
}

TEST(InstallFaultTest, EveryOperationFailingInTurnLeavesAWholeVersion) {
    KT_REQUIRE_TEST_SERVICE();
    const Item& item = test::catalogItems().at(0);
    for (bool update : {false, true}) {
        const std::vector<Operation> clean = recordOperations(update);
        ASSERT_FALSE(clean.empty());
        // No fault can strike before staging begins, so every earlier state of the disk is the
        // untouched one.
        ASSERT_THAT(clean.front().path, HasSubstr("stage-")) << "the first change is the staging folder";
        for (std::size_t failing = 0; failing < clean.size(); ++failing) {
            const std::string label = std::string(update ? "update" : "first install") + ", operation " +
                                      std::to_string(failing + 1) + "/" + std::to_string(clean.size()) + " " +
                                      opName(clean[failing].op) + " " + clean[failing].path;
            ModSite site;
            if (update) site.plantOldVersion(item);
            std::size_t count = 0;
            std::optional<Operation> failed;
            Status result;
            {
                // Counts every call and fails exactly the failing-th one. `failed` remembers which
                // operation that was, for the clean-up check below.
                test::FaultHookGuard guard([&](fs::Op op, std::string_view path) -> Status {
                    if (count++ != failing) return {};
                    failed = Operation{op, std::string(path)};
                    return fail(errorf("injected %s %s", opName(op), std::string(path)));
                });
                result = installItem(site.run, item);
            }
            checkAfterFault(site, item, update, result, label);
            // Cleaning up is itself a change on disk; when that is what failed, leftovers may stay.
            const bool cleanupFailed = failed && failed->op == fs::Op::remove;
            if (!cleanupFailed) {
                EXPECT_TRUE(site.stateEntries("stage-").empty()) << label;
                EXPECT_FALSE(holdsWriteLeftover(site)) << label;
            }
        }
    }
}

// The list cannot be written and the new version cannot be moved out again either: the message
// says so and names the backup, which still holds the old version.
TEST(InstallFaultTest, StateUnsavableAndUndoFailingNamesTheBackup) {
    KT_REQUIRE_TEST_SERVICE();
    const Item& item = test::catalogItems().at(0);
    ModSite site;
    site.plantOldVersion(item);
    Status result;
    int targetRenames = 0;  // the first moves the old version aside
    {
        test::FaultHookGuard guard([&](fs::Op op, std::string_view path) -> Status {
            // Every temporary file for the list fails to be created, so the state cannot be saved.
            if (op == fs::Op::createFile && path.find(".kt-write-") != std::string_view::npos) return fail("no room");
            // The first rename of the target moves it to the backup; the second would move the
            // new version out again.
            if (op == fs::Op::rename && path == site.target(item) && ++targetRenames == 2) return fail("locked");
            return {};
        });
        result = installItem(site.run, item);
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().message, StartsWith("Status nicht speicherbar: "));
    const auto at = result.error().message.find("Sicherung: ");
    ASSERT_NE(at, std::string::npos);
    // 11 is the length of "Sicherung: ", so the rest of the message is the backup path.
    EXPECT_EQ(contents(result.error().message.substr(at + 11)), versions().old);
}

// On a first install there is no backup: the message ends with an empty path, and the new
// folder stays in the mods folder without a record.
TEST(InstallFaultTest, StateUnsavableOnFirstInstallLeavesTheFolderUnrecorded) {
    KT_REQUIRE_TEST_SERVICE();
    const Item& item = test::catalogItems().at(0);
    ModSite site;
    Status result;
    {
        test::FaultHookGuard guard([&](fs::Op op, std::string_view path) -> Status {
            if (op == fs::Op::createFile && path.find(".kt-write-") != std::string_view::npos) return fail("no room");
            // On a first install nothing is moved aside, so every rename of the target fails,
            // including moving the new version out.
            if (op == fs::Op::rename && path == site.target(item)) return fail("locked");
            return {};
        });
        result = installItem(site.run, item);
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().message, StartsWith("Status nicht speicherbar: "));
    EXPECT_TRUE(result.error().message.ends_with("; Sicherung: ")) << result.error().message;
    EXPECT_EQ(contents(site.target(item)), versions().fresh);
    EXPECT_TRUE(site.loadRecords().empty());
    EXPECT_TRUE(site.stateEntries("stage-").empty());
}

#ifndef _WIN32
// The process ends abruptly right before the N-th change; nothing the user had may be lost.
// fork() gives each crash its own process natively; the Windows build runs the fault suite above
// only, since re-launching the test program under Wine once per operation is too slow.
TEST(InstallCrashTest, EndingBeforeEveryOperationLosesNoVersion) {
    KT_REQUIRE_TEST_SERVICE();
    const Item& item = test::catalogItems().at(0);
    const Versions& v = versions();
    for (bool update : {false, true}) {
        const std::size_t total = recordOperations(update).size();
        // crashAt equal to total never triggers, so that round runs the install to its end in the
        // child.
        for (std::size_t crashAt = 0; crashAt <= total; ++crashAt) {
            const std::string label = std::string(update ? "update" : "first install") + ", crash before operation " +
                                      std::to_string(crashAt + 1) + "/" + std::to_string(total);
            ModSite site;
            if (update) site.plantOldVersion(item);
            // The child shares the site's paths on disk. The parent inspects them after the child
            // is gone, and the parent's own ModSite removes them later.
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                std::size_t count = 0;
                fs::setFaultHook([&](fs::Op, std::string_view) -> Status {
                    // _exit skips destructors and buffered output, as an abrupt end of the process
                    // would.
                    if (count++ == crashAt) _exit(0);
                    return {};
                });
                (void)installItem(site.run, item);
                // The child must never return into gtest, where it would go on running further
                // tests.
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // Both the crash and a normal end exit with 0, so only a normal exit is checked.
            ASSERT_TRUE(WIFEXITED(status)) << label;

            const bool present = exists(site.target(item));
            const auto now = present ? contents(site.target(item)) : std::map<std::string, std::string>{};
            const std::vector<Record> records = site.loadRecords();
            // A folder that is present must hold exactly one version, never a mix.
            if (present) EXPECT_TRUE(now == v.old || now == v.fresh) << label << ": a mix of versions";
            if (update) {
                bool oldKept = present && now == v.old;
                // The old version counts as kept when it is still in the target or whole in any
                // backup- folder.
                for (const std::string& backup : site.stateEntries("backup-")) oldKept = oldKept || contents(backup) == v.old;
                EXPECT_TRUE(oldKept) << label << ": the old version is lost";
                ASSERT_EQ(records.size(), 1u) << label;
                // A new record always describes the folder; an old record may outlive its folder
                // (moved to the backup) or be followed by a new folder not yet recorded: the
                // next run installs or updates again.
                if (records[0].SHA == item.SHA) EXPECT_EQ(now, v.fresh) << label;
            } else if (records.empty()) {
                // Documented: the new folder is moved in before the list is written.
                if (present) EXPECT_EQ(now, v.fresh) << label;
            } else {
                // On a first install any record must be the new one, and the new folder must be in
                // place.
                ASSERT_EQ(records.size(), 1u) << label;
                EXPECT_EQ(records[0].SHA, item.SHA) << label;
                EXPECT_EQ(now, v.fresh) << label;
            }
        }
    }
}
#endif

}  // namespace
}  // namespace kt
