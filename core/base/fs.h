// The file-system seam: every operation the core performs on disk, with a POSIX and a Windows
// implementation. Paths are UTF-8; the Windows side converts them to UTF-16 itself. Errors carry
// the platform's own wording, in the form "<operation> <path>: <reason>".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/handle.h"

namespace kt::fs {

#ifdef _WIN32
struct FileTraits {
    using Type = void*;  // HANDLE
    static Type invalid() noexcept { return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)); }
    static void close(Type handle) noexcept;
};
#else
struct FileTraits {
    using Type = int;
    static constexpr int invalid() noexcept { return -1; }
    static void close(int fd) noexcept;
};
#endif

// An open file. Dropping it closes the handle and ignores the close's result; call `close` where
// that result matters.
struct File {
    UniqueHandle<FileTraits> handle;
    std::string path;
};

// Creates a new file for writing (and reading), permission 0600; fails if anything exists at
// `path`, a link included. (Windows has no mode bits: the file takes the ACL of its folder.)
[[nodiscard]] Result<File> createExclusive(const std::string& path);
[[nodiscard]] Result<File> openRead(const std::string& path);
[[nodiscard]] Status write(File& file, std::string_view data);
// Reads up to `buffer.size()` bytes; 0 at the end of the file.
[[nodiscard]] Result<std::size_t> read(File& file, std::span<char> buffer);
// Asks the system to put the file's data on the disk (fsync / FlushFileBuffers).
[[nodiscard]] Status flush(File& file);
[[nodiscard]] Status close(File& file);

// Creates `path` and every missing folder above it, permission 0700. An existing folder is no
// error; an existing file is.
[[nodiscard]] Status createFolders(const std::string& path);
// Creates one new folder, permission 0700; fails if anything exists at `path`.
[[nodiscard]] Status createFolder(const std::string& path);
// Creates a uniquely named folder `prefix` + random number inside `parent`.
[[nodiscard]] Result<std::string> createUniqueFolder(const std::string& parent, std::string_view prefix);
// Creates a uniquely named new file `prefix` + random number inside `parent`.
[[nodiscard]] Result<File> createUniqueFile(const std::string& parent, std::string_view prefix);

// Renames within one volume, replacing a file at `to` (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING; rename(2)).
[[nodiscard]] Status rename(const std::string& from, const std::string& to);
// Removes a file or an empty folder; a link is removed itself, never its target.
[[nodiscard]] Status remove(const std::string& path);
// Removes `path` and everything below it without following links; a missing path is no error.
[[nodiscard]] Status removeTree(const std::string& path);

enum class Kind { file, folder, link, other };

// Describes the entry itself, not a link's target (lstat; GetFileAttributesW, where a reparse
// point counts as a link). nullopt when nothing is at `path`.
[[nodiscard]] Result<std::optional<Kind>> statNoFollow(const std::string& path);
// Follows links. nullopt when nothing is at `path` (or a link's target is missing).
[[nodiscard]] Result<std::optional<Kind>> statFollow(const std::string& path);

// The names in the folder, without "." and "..", in no particular order.
[[nodiscard]] Result<std::vector<std::string>> listFolder(const std::string& path);

// The whole file; nullopt when it or a folder on its path does not exist.
[[nodiscard]] Result<std::optional<std::string>> readFileIfExists(const std::string& path);
// At most `limit` bytes of the file.
[[nodiscard]] Result<std::string> readFileLimited(const std::string& path, std::size_t limit);

// Fault injection for tests: called before every operation that changes the disk, with the
// operation and its path; an error it returns becomes the operation's result.
enum class Op { createFolder, createFile, write, flush, close, rename, remove };
using FaultHook = std::function<Status(Op op, std::string_view path)>;
void setFaultHook(FaultHook hook);

}  // namespace kt::fs
