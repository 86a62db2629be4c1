/*
 * Finds the game among running processes by walking a Toolhelp process snapshot, and tests whether
 * a path is a reparse point from its file attributes. Each entry's executable name is bounded,
 * converted from UTF-16 and compared by isGameProcessName. The snapshot handle is closed by its
 * owner on every return.
 */
#include "main_windows/probes/probes.h"

#include <windows.h>
#include <tlhelp32.h>

#include "core/base/handle.h"
#include "core/base/system_error.h"
#include "core/base/unicode.h"

namespace kt::probes {
namespace {

// The 64-bit layout of the record; Process32FirstW refuses any other size.
constexpr DWORD processEntrySize = 568;
static_assert(sizeof(PROCESSENTRY32W) == processEntrySize);

struct SnapshotTraits {
    using Type = HANDLE;
    static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(Type handle) noexcept { CloseHandle(handle); }
};
using UniqueSnapshot = UniqueHandle<SnapshotTraits>;

// Counts at most MAX_PATH units, so a name field that no NUL ends is never read past its array.
std::string exeNameOf(const PROCESSENTRY32W& entry) {
    std::size_t length = 0;
    while (length < MAX_PATH && entry.szExeFile[length] != L'\0') ++length;
    return uni::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(entry.szExeFile), length));
}

}  // namespace

Result<bool> gameRunning() {
    UniqueSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return fail(systemError(GetLastError()));

    PROCESSENTRY32W entry{};
    entry.dwSize = processEntrySize;
    // A failure on the first entry is an error, not "not running".
    if (!Process32FirstW(snapshot.get(), &entry)) return fail(systemError(GetLastError()));
    for (;;) {
        if (isGameProcessName(exeNameOf(entry))) return true;
        // Only ERROR_NO_MORE_FILES is the normal end of the list; any other failure of the walk
        // becomes an error.
        if (!Process32NextW(snapshot.get(), &entry)) {
            const DWORD code = GetLastError();
            if (code == ERROR_NO_MORE_FILES) return false;
            return fail(systemError(code));
        }
    }
}

bool isLink(const std::string& path) {
    if (path.find('\0') != std::string::npos) return true;
    auto wide = uni::toUtf16(path);
    if (!wide) return true;
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide->c_str()));
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace kt::probes
