#include "main_windows/probes/probes.h"

#include "core/base/unicode.h"

namespace kt::probes {

// Only the file name counts, wherever the game was started from; Proton shows it without the
// extension.
bool isGameProcessName(const std::string& exeName) {
    const std::string lower = uni::toLower(exeName);
    return lower == "transportfever3.exe" || lower == "transportfever3";
}

}  // namespace kt::probes
