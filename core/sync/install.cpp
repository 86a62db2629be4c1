#include "core/sync/install.h"

#include "core/base/fs.h"
#include "core/base/path.h"
#include "core/base/unicode.h"
#include "core/package/download.h"
#include "core/package/extract.h"
#include "core/state/state.h"
#include "core/sync/names.h"

namespace kt {
namespace {

// Removes the staging folder with everything in it on every way out of an install.
struct StagingFolder {
    std::string path;
    StagingFolder() = default;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder() {
        if (!path.empty()) (void)fs::removeTree(path);
    }
};

struct Swap {
    std::string target;
    std::string backup;  // empty when there was no previous version
};

// Puts the previous version back after the new one could not be moved in or recorded.
Error restoreBackup(const Swap& swap, Error cause) {
    if (swap.backup.empty()) return cause;
    Status restored = fs::rename(swap.backup, swap.target);
    if (restored) return cause;
    return errorf("%v; Wiederherstellung fehlgeschlagen: %v; Sicherung: %s", cause, restored.error(), swap.backup);
}

// The last record with the item's identity, and the folder check against every other record.
struct Ownership {
    int matching = -1;
    bool folderTakenByOther = false;
};

Ownership findOwnership(const std::vector<Record>& installed, const Item& item) {
    Ownership result;
    for (std::size_t i = 0; i < installed.size(); ++i) {
        const Record& record = installed[i];
        if (record.ID == item.ID) {
            result.matching = static_cast<int>(i);
        } else if (uni::equalFold(record.Folder, item.Folder)) {
            result.folderTakenByOther = true;
            return result;
        }
    }
    return result;
}

// Frees a unique backup name: the folder is created to claim the name and removed again at once,
// so the target can be renamed onto it.
Result<std::string> claimBackupName(const RunContext& run, const Item& item) {
    KT_ASSIGN_OR_RETURN(std::string backup,
                        fs::createUniqueFolder(run.stateFolder, "backup-" + item.Folder + "-"));
    KT_RETURN_IF_ERROR(fs::remove(backup));
    return backup;
}

}  // namespace

Status ensureGameClosed(const GameProbe& gameRunning) {
    KT_ASSIGN_OR_RETURN(bool running, gameRunning());
    if (running) return fail("Transport Fever 3 zuerst beenden.");
    return {};
}

bool exists(const std::string& path) {
    auto kind = fs::statNoFollow(path);
    return kind.has_value() && kind->has_value();
}

Status installItem(RunContext& run, const Item& item) {
    // Checks, before anything changes on disk.
    if (!validItem(item)) return fail("Ungültige API-Daten");
    const Ownership owner = findOwnership(run.installed, item);
    if (owner.folderTakenByOther) return fail("Mod-Ordner gehört zu anderer Installation");
    const Record* matching = owner.matching >= 0 ? &run.installed[static_cast<std::size_t>(owner.matching)] : nullptr;
    const std::string target = path::join({run.modsFolder, item.Folder});
    if (matching != nullptr && (matching->Folder != item.Folder || matching->Origin != run.base)) {
        return fail("Vorhandene Installation gehört zu anderer Quelle");
    }
    if (exists(target) && run.isLink(target)) return fail("Mod-Ordner ist eine Verknüpfung");
    if (matching != nullptr && matching->SHA == item.SHA && hasMod(target)) {
        run.log("Aktuell: " + item.Title);
        return {};
    }
    if (exists(target) && matching == nullptr) return fail("Manuell installierte Mod wird nicht überschrieben");
    KT_RETURN_IF_ERROR(ensureGameClosed(run.gameRunning));

    // Staging: nothing in the mods folder changes until the package is verified and unpacked.
    StagingFolder staging;
    KT_ASSIGN_OR_RETURN(staging.path, fs::createUniqueFolder(run.stateFolder, "stage-"));
    const std::string archive = path::join({staging.path, "package.zip"});
    const std::string files = path::join({staging.path, "files"});
    KT_RETURN_IF_ERROR(fs::createFolder(files));
    run.log("Lade " + item.Title + " v" + item.Version + " \xE2\x80\xA6");
    KT_RETURN_IF_ERROR(package::download(run.base, archive, item));
    KT_RETURN_IF_ERROR(package::extractSafe(archive, files, item.Folder));
    KT_RETURN_IF_ERROR(ensureGameClosed(run.gameRunning));

    // Swap.
    Swap swap{target, {}};
    if (exists(target)) {
        KT_ASSIGN_OR_RETURN(swap.backup, claimBackupName(run, item));
        KT_RETURN_IF_ERROR(fs::rename(target, swap.backup));
    }
    if (Status moved = fs::rename(path::join({files, item.Folder}), target); !moved) {
        return fail(restoreBackup(swap, std::move(moved.error())));
    }

    // Recording.
    Record record{item.ID, item.Folder, item.SHA, item.Version, run.base};
    std::vector<Record> next = run.installed;
    if (owner.matching >= 0) {
        next[static_cast<std::size_t>(owner.matching)] = std::move(record);
    } else {
        next.push_back(std::move(record));
    }
    if (Status written = writeJSON(run.statePath, next); !written) {
        const std::string failed = path::join({staging.path, "failed"});
        if (Status movedOut = fs::rename(target, failed); !movedOut) {
            return fail(errorf("Status nicht speicherbar: %v; Rücknahme fehlgeschlagen: %v; Sicherung: %s",
                               written.error(), movedOut.error(), swap.backup));
        }
        return fail(restoreBackup(swap, std::move(written.error())));
    }
    run.installed = std::move(next);

    run.log("Installiert: " + item.Title);
    if (!swap.backup.empty()) run.log("Vorversion gesichert: " + swap.backup);
    return {};
}

}  // namespace kt
