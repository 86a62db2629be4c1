#include "main_windows/settings/base64.h"

#include <windows.h>
#include <wincrypt.h>

#include "main_windows/shell/text.h"

namespace kt::settings {

namespace {

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// crypt32 skips white space, accepts a missing or surplus fill and stops quietly at a "=" in the
// middle, and its strict flag is not available everywhere; so the form is checked here first.
Status checkStrict(std::string_view text) {
    if (text.size() % 4 != 0) return fail(errorf("illegal base64 data at input byte %d", text.size()));
    std::size_t fill = 0;
    while (fill < 2 && fill < text.size() && text[text.size() - 1 - fill] == '=') ++fill;
    for (std::size_t i = 0; i < text.size() - fill; ++i) {
        if (!inAlphabet(text[i])) return fail(errorf("illegal base64 data at input byte %d", i));
    }
    return {};
}

}  // namespace

Result<std::string> encodeBase64(std::string_view bytes) {
    if (bytes.empty()) return std::string();
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD size = static_cast<DWORD>(bytes.size());
    constexpr DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    if (!CryptBinaryToStringA(data, size, flags, nullptr, &length)) return fail(kt::systemError(GetLastError()));
    std::string text(length, '\0');
    if (!CryptBinaryToStringA(data, size, flags, text.data(), &length)) {
        return fail(kt::systemError(GetLastError()));
    }
    text.resize(length);  // the second call counts without the terminating NUL
    return text;
}

Result<std::string> decodeBase64(std::string_view text) {
    KT_RETURN_IF_ERROR(checkStrict(text));
    if (text.empty()) return std::string();
    const DWORD size = static_cast<DWORD>(text.size());
    DWORD length = 0;
    if (!CryptStringToBinaryA(text.data(), size, CRYPT_STRING_BASE64, nullptr, &length, nullptr, nullptr)) {
        return fail(kt::systemError(GetLastError()));
    }
    std::string bytes(length, '\0');
    if (!CryptStringToBinaryA(text.data(), size, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(bytes.data()),
                              &length, nullptr, nullptr)) {
        return fail(kt::systemError(GetLastError()));
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace kt::settings
