#include "main_windows/settings/form.h"

#include <windows.h>

#include <optional>
#include <string_view>

#include "core/base/fs.h"
#include "core/base/path.h"
#include "core/base/unicode.h"
#include "core/records/json_fields.h"
#include "core/records/patterns.h"
#include "main_windows/settings/base64.h"
#include "core/service/address.h"
#include "core/state/state.h"
#include "main_windows/settings/dpapi.h"
#include "main_windows/shell/controls.h"
#include "main_windows/shell/log.h"
#include "main_windows/shell/state.h"

namespace kt::settings {

namespace {

using shell::state;

constexpr std::string_view modsPathMessage = "Bitte den vollständigen TF3-Ordner local\\mods eintragen.";

// Checks the typed (trimmed) mods folder and gives it cleaned.
Result<std::string> modsFolder(std::string_view typed) {
    // These tests look at the text as typed: a final separator leaves the folder itself as its
    // own parent, which then is not named "local".
    // Absolute is a drive letter, a colon and a separator, or a network path (\\server\share).
    if (!path::isAbsolute(typed) || !uni::equalFold(path::base(typed), "mods") ||
        !uni::equalFold(path::base(path::dir(typed)), "local")) {
        return fail(std::string(modsPathMessage));
    }
    std::string mods = path::clean(typed);
    // The mods folder itself may be missing, the sync creates it; its `local` parent may not.
    const Result<std::optional<fs::Kind>> local = fs::statFollow(path::dir(mods));
    if (!local || *local != fs::Kind::folder) return fail("Der lokale TF3-Ordner wurde nicht gefunden.");
    return mods;
}

}  // namespace

Result<CheckedForm> readForm() {
    CheckedForm form;
    KT_ASSIGN_OR_RETURN(form.config.Base, service::normalizeBase(shell::get(state.baseEdit)));

    form.key = std::string(uni::trimSpace(shell::get(state.keyEdit)));
    if (!matches(shaPattern(), form.key)) {
        return fail("Bitte den 64-stelligen API-Schlüssel aus deinem Web-Konto eintragen.");
    }

    KT_ASSIGN_OR_RETURN(form.config.Mods, modsFolder(uni::trimSpace(shell::get(state.modsEdit))));

    KT_ASSIGN_OR_RETURN(const std::string protectedKey, dpapi(form.key, true));
    form.config.Auto = SendMessageW(state.autoCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
    KT_ASSIGN_OR_RETURN(form.config.Secret, encodeBase64(protectedKey));
    return form;
}

Status saveConfig(const Config& config) { return writeJSON(state.configPath, config); }

void saveCommand() {
    Result<CheckedForm> form = readForm();
    if (!form) {
        shell::msg(form.error().message);
        return;
    }
    if (Status saved = saveConfig(form->config); !saved) {
        shell::msg(saved.error().message);
        return;
    }
    shell::logLine("Einstellungen gespeichert (API-Schlüssel verschlüsselt).");
}

void loadConfig() {
    const Result<std::optional<std::string>> file = fs::readFileIfExists(state.configPath);
    if (!file || !*file) return;
    const Result<Config> config = json::decodeConfig(dropByteOrderMark(**file));
    if (!config) return;

    // Set even when empty: a file without an address or a folder empties the field.
    shell::set(state.baseEdit, config->Base);
    shell::set(state.modsEdit, config->Mods);
    if (config->Auto) (void)SendMessageW(state.autoCheck, BM_SETCHECK, BST_CHECKED, 0);

    const Result<std::string> protectedKey = decodeBase64(config->Secret);
    if (!protectedKey) return;
    const Result<std::string> key = dpapi(*protectedKey, false);
    if (!key) return;
    shell::set(state.keyEdit, *key);
}

}  // namespace kt::settings
