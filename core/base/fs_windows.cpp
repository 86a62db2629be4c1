// The file-system seam on Windows: the only place where paths become UTF-16.
#include <windows.h>

#include <utility>

#include "core/base/fs.h"
#include "core/base/fs_platform.h"
#include "core/base/system_error.h"
#include "core/base/unicode.h"

namespace kt::fs {
namespace {

// Same shape as on POSIX, with the reason text from systemMessage for the Win32 code.
Error systemError(std::string_view op, std::string_view path, DWORD code) {
    return errorf("%s %s: %s", op, path, systemMessage(code));
}

detail::Cause causeOf(DWORD code) {
    // Both codes map to exists, since different calls report one or the other.
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return detail::Cause::exists;
    // ERROR_PATH_NOT_FOUND covers a missing folder above the entry, so readFileIfExists and the
    // stat calls give nullopt there too.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return detail::Cause::missing;
    return detail::Cause::other;
}

detail::Failure failure(std::string_view op, std::string_view path, DWORD code) {
    return {systemError(op, path, code), causeOf(code)};
}

// nullopt for a path that is no valid UTF-8 or holds a NUL byte.
std::optional<std::wstring> wide(std::string_view path) {
    // Checked before converting, so an empty path or an embedded NUL never reaches the system.
    if (!detail::representable(path)) return std::nullopt;
    auto converted = uni::toUtf16(path);
    if (!converted) return std::nullopt;
    // Copies the converted units one by one into a std::wstring for the W APIs.
    return std::wstring(converted->begin(), converted->end());
}

struct FindTraits {
    using Type = HANDLE;
    static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(Type handle) noexcept { FindClose(handle); }
};

Kind kindOf(DWORD attributes) {
    // A symbolic link, junction or any other reparse point is never looked through.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::other;
    // Anything that is not a reparse point, folder or device counts as a file.
    return Kind::file;
}

detail::Attempt<File> openWith(std::string_view op, const std::string& path, DWORD access, DWORD disposition) {
    auto name = wide(path);
    // A path that is not valid UTF-8 or holds NUL reports ERROR_INVALID_NAME, so its Cause is
    // other.
    if (!name) return std::unexpected(failure(op, path, ERROR_INVALID_NAME));
    // Sharing read, write and delete lets other handles open, rename or remove the file while it
    // is open; FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target.
    HANDLE handle = CreateFileW(name->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(failure(op, path, GetLastError()));
    return File{UniqueHandle<FileTraits>(handle), path};
}

}  // namespace

void FileTraits::close(Type handle) noexcept { CloseHandle(handle); }

namespace detail {

Attempt<File> createFile(const std::string& path) {
    // The hook is consulted before the path is converted; openWith does the conversion.
    if (Status fault = injectedFault(Op::createFile, path); !fault) {
        return std::unexpected(Failure{std::move(fault.error())});
    }
    // CREATE_NEW fails on anything at the path, a dangling link included. The files are created
    // in folders of the current user, whose default ACL gives no one else access.
    return openWith("create", path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
}

Attempt<File> openFile(const std::string& path) {
    auto name = wide(path);
    if (!name) return std::unexpected(failure("open", path, ERROR_INVALID_NAME));
    // Without FILE_FLAG_OPEN_REPARSE_POINT a link is followed to its target; without
    // FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened this way.
    HANDLE handle = CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(failure("open", path, GetLastError()));
    return File{UniqueHandle<FileTraits>(handle), path};
}

Attempt<void> makeFolder(const std::string& path) {
    auto name = wide(path);
    if (!name) return std::unexpected(failure("mkdir", path, ERROR_INVALID_NAME));
    if (Status fault = injectedFault(Op::createFolder, path); !fault) {
        return std::unexpected(Failure{std::move(fault.error())});
    }
    // A null security descriptor gives the folder the ACL it inherits; there are no mode bits as
    // on POSIX.
    if (!CreateDirectoryW(name->c_str(), nullptr)) return std::unexpected(failure("mkdir", path, GetLastError()));
    return {};
}

}  // namespace detail

Status write(File& file, std::string_view data) {
    KT_RETURN_IF_ERROR(detail::injectedFault(Op::write, file.path));
    while (!data.empty()) {
        // WriteFile takes a 32-bit DWORD count, so data goes out in pieces of at most 1u << 30 =
        // 1073741824 bytes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.handle.get(), data.data(), chunk, &written, nullptr)) {
            return fail(systemError("write", file.path, GetLastError()));
        }
        // Advances only by the bytes actually written; the loop sends the rest.
        data.remove_prefix(written);
    }
    return {};
}

Result<std::size_t> read(File& file, std::span<char> buffer) {
    // Same cap: a larger buffer is only partly filled, which read's contract allows.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.handle.get(), buffer.data(), chunk, &got, nullptr)) {
        return fail(systemError("read", file.path, GetLastError()));
    }
    // A successful ReadFile with 0 bytes means end of file, matching the POSIX 0.
    return static_cast<std::size_t>(got);
}

Status flush(File& file) {
    KT_RETURN_IF_ERROR(detail::injectedFault(Op::flush, file.path));
    if (!FlushFileBuffers(file.handle.get())) return fail(systemError("flush", file.path, GetLastError()));
    return {};
}

Status close(File& file) {
    // Released first, as on POSIX, so the File holds no handle after close, whatever the outcome.
    HANDLE handle = file.handle.release();
    if (Status fault = detail::injectedFault(Op::close, file.path); !fault) {
        if (handle != FileTraits::invalid()) CloseHandle(handle);
        return fault;
    }
    if (handle == FileTraits::invalid()) return {};
    if (!CloseHandle(handle)) return fail(systemError("close", file.path, GetLastError()));
    return {};
}

Status rename(const std::string& from, const std::string& to) {
    auto source = wide(from);
    auto target = wide(to);
    // Both paths are converted before the hook runs, and the hook sees only the source.
    if (!source || !target) return fail(errorf("rename %s %s: %s", from, to, systemMessage(ERROR_INVALID_NAME)));
    KT_RETURN_IF_ERROR(detail::injectedFault(Op::rename, from));
    if (!MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return fail(errorf("rename %s %s: %s", from, to, systemMessage(GetLastError())));
    }
    return {};
}

Status remove(const std::string& path) {
    auto name = wide(path);
    if (!name) return fail(systemError("remove", path, ERROR_INVALID_NAME));
    KT_RETURN_IF_ERROR(detail::injectedFault(Op::remove, path));
    const DWORD attributes = GetFileAttributesW(name->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(systemError("remove", path, GetLastError()));
    // A link to a folder is removed as a folder entry; its target is left alone.
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(name->c_str())
                                                                 : DeleteFileW(name->c_str());
    if (!removed) return fail(systemError("remove", path, GetLastError()));
    return {};
}

Result<std::optional<Kind>> statNoFollow(const std::string& path) {
    auto name = wide(path);
    if (!name) return fail(systemError("lstat", path, ERROR_INVALID_NAME));
    // GetFileAttributesW reports a link's own attributes, so kindOf sees the reparse bit.
    const DWORD attributes = GetFileAttributesW(name->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        // A missing file or missing parent gives nullopt; anything else, access denied included,
        // is an error.
        if (causeOf(code) == detail::Cause::missing) return std::optional<Kind>{};
        return fail(systemError("lstat", path, code));
    }
    return std::optional<Kind>(kindOf(attributes));
}

Result<std::optional<Kind>> statFollow(const std::string& path) {
    auto name = wide(path);
    if (!name) return fail(systemError("stat", path, ERROR_INVALID_NAME));
    // Opening without FILE_FLAG_OPEN_REPARSE_POINT resolves links to what they point at.
    HANDLE raw = CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The open above asks only for FILE_READ_ATTRIBUTES and uses FILE_FLAG_BACKUP_SEMANTICS, which
    // a folder needs; a dangling link fails here as missing.
    if (raw == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (causeOf(code) == detail::Cause::missing) return std::optional<Kind>{};
        return fail(systemError("stat", path, code));
    }
    // Owned from here, so the handle is closed on every return below.
    UniqueHandle<FileTraits> handle(raw);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return fail(systemError("stat", path, GetLastError()));
    // The reparse bit is cleared so that kindOf classifies by the target's folder and device bits
    // instead of reporting link.
    return std::optional<Kind>(kindOf(info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT)));
}

Result<std::vector<std::string>> listFolder(const std::string& path) {
    // FindFirstFileW needs a pattern; the appended separator and star match every entry in the
    // folder.
    auto pattern = wide(path + "\\*");
    if (!pattern) return fail(systemError("open", path, ERROR_INVALID_NAME));
    WIN32_FIND_DATAW found{};
    UniqueHandle<FindTraits> find(FindFirstFileW(pattern->c_str(), &found));
    // FindTraits::invalid is INVALID_HANDLE_VALUE, which FindFirstFileW returns on failure, so
    // !find detects it.
    if (!find) return fail(systemError("open", path, GetLastError()));
    std::vector<std::string> names;
    // The first entry is already in found, so each pass handles the current entry before asking
    // for the next.
    for (;;) {
        // Names arrive as UTF-16 and are turned into UTF-8 for the rest of the core.
        std::string name = uni::fromUtf16(reinterpret_cast<const char16_t*>(found.cFileName));
        if (name != "." && name != "..") names.push_back(std::move(name));
        if (!FindNextFileW(find.get(), &found)) {
            const DWORD code = GetLastError();
            // ERROR_NO_MORE_FILES is the normal end; any other code is a failure.
            if (code == ERROR_NO_MORE_FILES) break;
            return fail(systemError("readdir", path, code));
        }
    }
    return names;
}

}  // namespace kt::fs
