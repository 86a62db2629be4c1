// Test-only stand-in for the service-address rules, linked while they are not part of the
// core yet. Accepts what the tests type: https://host/ with an optional path.
#include "core/base/unicode.h"
#include "main_windows/settings/core_calls.h"

namespace kt {

Result<std::string> normalizeBase(std::string_view address) {
    std::string text(uni::trimSpace(address));
    if (!text.starts_with("https://") || text.size() == 8 || text.find_first_of("@?#") != std::string::npos) {
        return fail("Eine gültige HTTPS-Adresse ohne Zugangsdaten, Query oder Fragment ist erforderlich.");
    }
    if (text.find('/', 8) == std::string::npos) text.push_back('/');
    return text;
}

}  // namespace kt
