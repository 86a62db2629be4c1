/*
 * Implements the shared test site. catalogItems fetches the test service's catalog once per
 * process. ModSite builds local/mods under a temporary root, creates the state folder, and fills a
 * RunContext with the service base, the paths and fake probes. The record helpers read and write
 * the installed list through that one state path, and plantOldVersion puts an outdated install
 * both on disk and in the list. The log lambda captures this, and the deleted copy operations keep
 * it from pointing at a stale object.
 */
#include "tests/core/sync/sync_fixture.h"

#include <gtest/gtest.h>

#include "core/base/path.h"
#include "core/service/requests.h"
#include "core/state/state.h"
#include "core/sync/sync.h"
#include "tests/core/service/test_service.h"

namespace kt::test {

const std::vector<Item>& catalogItems() {
    // The static is built on the first call only. A failed fetch is recorded as a test failure and
    // leaves an empty list cached for every later call.
    static const std::vector<Item> items = [] {
        auto catalog = service::fetchList(testing::testService().base, testing::testKey, "catalog");
        EXPECT_TRUE(catalog.has_value()) << (catalog ? "" : catalog.error().message);
        return catalog ? *catalog : std::vector<Item>{};
    }();
    return items;
}

// local and mods are initialised from root, which works because root is declared before them and
// members are initialised in declaration order.
ModSite::ModSite() : local(root.file("local")), mods(path::join({local, "mods"})) {
    EXPECT_TRUE(fs::createFolders(mods).has_value());
    run.base = testing::testService().base;
    run.modsFolder = mods;
    // stateFolderOf places the state folder beside mods, not inside it.
    run.stateFolder = stateFolderOf(mods);
    run.statePath = path::join({run.stateFolder, "installed.json"});
    EXPECT_TRUE(fs::createFolders(run.stateFolder).has_value());
    // The probes report no links and no running game, so a run gets past its guards unless a test
    // swaps them.
    run.isLink = [](const std::string&) { return false; };
    run.gameRunning = []() -> Result<bool> { return false; };
    run.log = [this](std::string_view line) { lines.emplace_back(line); };
}

std::string ModSite::target(const Item& item) const { return path::join({mods, item.Folder}); }

std::vector<std::string> ModSite::stateEntries(const std::string& prefix) const {
    std::vector<std::string> found;
    auto names = fs::listFolder(run.stateFolder);
    // A missing or unreadable state folder yields an empty list rather than a failure.
    if (!names) return found;
    for (const std::string& name : *names) {
        if (name.starts_with(prefix)) found.push_back(path::join({run.stateFolder, name}));
    }
    return found;
}

void ModSite::saveRecords(const std::vector<Record>& records) {
    // When the write fails, the ASSERT returns from this function only, and run.installed keeps
    // its old value.
    ASSERT_TRUE(writeJSON(run.statePath, records).has_value());
    run.installed = records;
}

std::vector<Record> ModSite::loadRecords() const {
    auto records = readRecords(run.statePath);
    EXPECT_TRUE(records.has_value()) << (records ? "" : records.error().message);
    return records ? *records : std::vector<Record>{};
}

Record ModSite::plantOldVersion(const Item& item) {
    EXPECT_TRUE(fs::createFolders(target(item)).has_value());
    writeFile(path::join({target(item), "mod.json"}), oldModJson);
    writeFile(path::join({target(item), "old-only.txt"}), "old");
    // A SHA of 64 zeros and version 0.1 mark this record as an older install of the item, from the
    // same base as the run.
    Record old{item.ID, item.Folder, std::string(64, '0'), "0.1", run.base};
    // The record is appended to the current list, so records planted or saved earlier stay.
    std::vector<Record> records = run.installed;
    records.push_back(old);
    saveRecords(records);
    return old;
}

}  // namespace kt::test
