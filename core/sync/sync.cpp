/*
 * Runs one synchronisation. It checks that the game is closed, creates the mods and state folders,
 * loads the installed list into the shared RunContext and fetches the subscription list. Then
 * installItem is called once per item, in service order. A failing item is logged and counted
 * instead of ending the run. Mods that are no longer subscribed are only reported and never
 * removed.
 */
#include "core/sync/sync.h"

#include <unordered_set>

#include "core/base/fs.h"
#include "core/base/path.h"
#include "core/service/requests.h"
#include "core/state/state.h"

namespace kt {

std::string stateFolderOf(const std::string& modsFolder) {
    // For "C:\TF3\local\mods" this gives ".kt-velquor" inside "C:\TF3\local".
    return path::join({path::dir(path::clean(modsFolder)), ".kt-velquor"});
}

Status syncMods(const Config& config, const std::string& key, const GameProbe& gameRunning,
                const LinkProbe& isLink, const LogSink& log) {
    KT_RETURN_IF_ERROR(ensureGameClosed(gameRunning));
    KT_RETURN_IF_ERROR(fs::createFolders(config.Mods));
    RunContext run;
    run.base = config.Base;
    run.modsFolder = config.Mods;
    run.stateFolder = stateFolderOf(config.Mods);
    run.statePath = path::join({run.stateFolder, "installed.json"});
    run.isLink = isLink;
    run.gameRunning = gameRunning;
    run.log = log;
    KT_RETURN_IF_ERROR(fs::createFolders(run.stateFolder));
    // The check runs once the folder exists, so a link standing in its place stops the run before
    // installed.json is read or written.
    if (isLink(run.stateFolder)) return fail("Interner Statusordner ist eine Verknüpfung");

    auto installed = readRecords(run.statePath);
    if (!installed) return fail(errorf("Installationsliste nicht lesbar: %w", installed.error()));
    run.installed = std::move(*installed);

    KT_ASSIGN_OR_RETURN(std::vector<Item> items, service::fetch(config.Base, key));
    log("Abonnements: " + std::to_string(items.size()));

    // Collects the IDs seen in this run; an installed record whose ID is missing here has been
    // dropped from the subscriptions.
    std::unordered_set<std::string> subscribed;
    std::int64_t failures = 0;
    for (const Item& item : items) {
        subscribed.insert(item.ID);
        if (Status installedItem = installItem(run, item); !installedItem) {
            log("FEHLER " + item.Title + ": " + installedItem.error().message);
            ++failures;
        }
    }

    for (const Record& record : run.installed) {
        if (!subscribed.contains(record.ID)) {
            log("Nicht mehr abonniert: " + record.Folder +
                " \xE2\x80\x93 bleibt aus Sicherheitsgr\xC3\xBCnden installiert.");
        }
    }

    // failures counts items, not steps: three failed installs end with "3 Fehler", and only after
    // every item has been tried.
    if (failures > 0) return fail(errorf("Synchronisierung beendet: %d Fehler", failures));
    log("Synchronisierung abgeschlossen. Mods in TF3 aktivieren.");
    return {};
}

}  // namespace kt

