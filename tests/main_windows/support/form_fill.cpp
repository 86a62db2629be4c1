/*
 * Types the test address, the key and a mods path into shell::state's edits, after creating the
 * game\local folder above that path, and returns the path.
 */
#include "tests/main_windows/support/form_fill.h"

#include "main_windows/shell/controls.h"
#include "main_windows/shell/state.h"
#include "tests/main_windows/support/files.h"

namespace kt::testing {

std::string fillValidForm(const std::string& folder) {
    makeFolders(folder + "\\game\\local");
    const std::string mods = folder + "\\game\\local\\mods";
    shell::set(shell::state.baseEdit, testAddress);
    shell::set(shell::state.keyEdit, testKey);
    shell::set(shell::state.modsEdit, mods);
    return mods;
}

}  // namespace kt::testing
