// A mods folder with its state folder in a temporary `local` folder, the test service's catalog,
// and fake probes, shared by the install and sync tests.
#pragma once

#include <string>
#include <vector>

#include "core/base/fs.h"
#include "core/records/records.h"
#include "core/sync/install.h"
#include "tests/support/temp_folder.h"

namespace kt::test {

// The test service's whole catalog (every demo mod).
[[nodiscard]] const std::vector<Item>& catalogItems();

struct ModSite {
    ModSite();
    ModSite(const ModSite&) = delete;
    ModSite& operator=(const ModSite&) = delete;

    [[nodiscard]] std::string target(const Item& item) const;
    // The state folder's entries whose names start with `prefix`.
    [[nodiscard]] std::vector<std::string> stateEntries(const std::string& prefix) const;
    void saveRecords(const std::vector<Record>& records);
    [[nodiscard]] std::vector<Record> loadRecords() const;
    // An older version of `item` on disk and in the list (the list written too).
    Record plantOldVersion(const Item& item);

    TempFolder root;
    std::string local;
    std::string mods;
    RunContext run;
    std::vector<std::string> lines;
};

inline const char* const oldModJson = "{\"old\": true}\n";

// Restores the file-system fault hook at the end of the scope.
struct FaultHookGuard {
    explicit FaultHookGuard(fs::FaultHook hook) { fs::setFaultHook(std::move(hook)); }
    ~FaultHookGuard() { fs::setFaultHook(nullptr); }
    FaultHookGuard(const FaultHookGuard&) = delete;
    FaultHookGuard& operator=(const FaultHookGuard&) = delete;
};

}  // namespace kt::test
