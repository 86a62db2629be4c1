#include "main_windows/settings/dpapi.h"

#include <windows.h>
#include <wincrypt.h>

#include "main_windows/shell/handles.h"
#include "main_windows/shell/text.h"

namespace kt::settings {

Result<std::string> dpapi(std::string_view data, bool protect) {
    if (data.empty()) return fail("Leerer Schlüssel");
    // The system only reads the input; the cast is for the C signature.
    DATA_BLOB input{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
    DATA_BLOB output{};
    // No description, no extra entropy, no machine scope: only the user's own key binds the data.
    const BOOL ok = protect ? CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &output)
                            : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &output);
    if (!ok) return fail(kt::systemError(GetLastError()));
    const win::LocalMemory<BYTE> owned(output.pbData);
    if (output.cbData > maxDpapiOutput) return fail("DPAPI-Daten zu groß");
    return std::string(reinterpret_cast<const char*>(output.pbData), output.cbData);
}

}  // namespace kt::settings
