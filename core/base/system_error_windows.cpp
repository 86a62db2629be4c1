/*
 * Turns a Windows error code into the system's message text, converted to UTF-8, and falls back to
 * a numbered message when Windows has no text for the code.
 */
#include "core/base/system_error.h"

#include <windows.h>

#include "core/base/handle.h"
#include "core/base/unicode.h"

namespace kt {

std::string systemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // LocalFree releases the buffer FormatMessageW allocated on every return path, including the
    // fallback.
    UniquePtr<void, LocalFree> owned(text);
    if (length == 0 || text == nullptr) return "Windows error " + std::to_string(code);
    std::u16string_view wide(reinterpret_cast<const char16_t*>(text), length);
    while (!wide.empty() && (wide.back() == u'\r' || wide.back() == u'\n' || wide.back() == u' ')) {
        wide.remove_suffix(1);
    }
    return uni::fromUtf16(wide);
}

Error systemError(unsigned long code) { return Error{systemMessage(code), nullptr}; }

}  // namespace kt
