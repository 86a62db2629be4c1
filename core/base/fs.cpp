// The parts of the file-system seam that are the same on every platform, built on the
// primitives of fs_posix.cpp and fs_windows.cpp.
#include "core/base/fs.h"

#include <utility>

#include "core/base/fs_platform.h"
#include "core/base/path.h"
#include "core/base/unique.h"

namespace kt::fs {
namespace {

// Set by tests before the code under test runs, never while another thread uses the seam.
FaultHook& faultHook() {
    // A function-local static, so the hook exists before any operation asks for it; an empty
    // std::function means no faults.
    static FaultHook hook;
    return hook;
}

}  // namespace

namespace detail {

// Success when no hook is set, otherwise the hook's verdict; the platform primitives call this
// just before they touch the disk.
Status injectedFault(Op op, std::string_view path) {
    const FaultHook& hook = faultHook();
    if (!hook) return {};
    return hook(op, path);
}

}  // namespace detail

void setFaultHook(FaultHook hook) { faultHook() = std::move(hook); }

Result<File> createExclusive(const std::string& path) {
    auto file = detail::createFile(path);
    if (!file) return fail(std::move(file.error().error));
    return std::move(*file);
}

Result<File> openRead(const std::string& path) {
    auto file = detail::openFile(path);
    if (!file) return fail(std::move(file.error().error));
    return std::move(*file);
}

Status createFolder(const std::string& path) {
    auto made = detail::makeFolder(path);
    if (!made) return fail(std::move(made.error().error));
    return {};
}

Status createFolders(const std::string& original) {
    const std::string path = kt::path::clean(original);
    // Every prefix that ends just before a separator, then the whole path; the volume and the
    // root are taken to exist.
    const std::size_t volume = kt::path::volumeLength(path);
    // If the volume part is empty, for "/a/b" start skips the leading slash to 1, and the prefixes
    // "/a" (end 2) and "/a/b" (end 4) are checked in turn.
    std::size_t start = volume;
    while (start < path.size() && kt::path::isSeparator(path[start])) ++start;
    // end runs up to path.size() inclusive, so the whole path is the last prefix even without a
    // trailing separator.
    for (std::size_t end = start; end <= path.size(); ++end) {
        if (end < path.size() && !kt::path::isSeparator(path[end])) continue;
        const std::string prefix = path.substr(0, end);
        // statFollow makes a link to a folder count as that folder, so it is passed over.
        KT_ASSIGN_OR_RETURN(std::optional<Kind> kind, statFollow(prefix));
        if (kind == Kind::folder) continue;
        // Anything else at the prefix makes the creation fail with the system's own words.
        auto made = detail::makeFolder(prefix);
        if (!made) {
            // Someone else may have created it in the meantime.
            if (made.error().cause == detail::Cause::exists) {
                KT_ASSIGN_OR_RETURN(std::optional<Kind> again, statFollow(prefix));
                if (again == Kind::folder) continue;
            }
            return fail(std::move(made.error().error));
        }
    }
    return {};
}

Result<std::string> createUniqueFolder(const std::string& parent, std::string_view prefix) {
    // The callback classifies each candidate: created on success, taken when something already
    // exists there, and any other failure as an error passed back through claimUniqueName.
    return claimUniqueName(parent, prefix, [](const std::string& candidate) -> Result<Claim> {
        auto made = detail::makeFolder(candidate);
        if (made) return Claim::created;
        if (made.error().cause == detail::Cause::exists) return Claim::taken;
        return fail(std::move(made.error().error));
    });
}

Result<File> createUniqueFile(const std::string& parent, std::string_view prefix) {
    // Filled by the callback on the successful attempt; it is captured by reference because
    // claimUniqueName yields only the name.
    File created;
    KT_ASSIGN_OR_RETURN(std::string name,
                        claimUniqueName(parent, prefix, [&](const std::string& candidate) -> Result<Claim> {
                            auto file = detail::createFile(candidate);
                            if (file) {
                                created = std::move(*file);
                                return Claim::created;
                            }
                            if (file.error().cause == detail::Cause::exists) return Claim::taken;
                            return fail(std::move(file.error().error));
                        }));
    (void)name;
    return created;
}

Status removeTree(const std::string& path) {
    // statNoFollow means a link is removed as an entry and its target is never descended into.
    KT_ASSIGN_OR_RETURN(std::optional<Kind> kind, statNoFollow(path));
    if (!kind) return {};
    if (*kind == Kind::folder) {
        KT_ASSIGN_OR_RETURN(std::vector<std::string> names, listFolder(path));
        // Children are removed first, depth-first; the first failure stops the walk and leaves the
        // rest in place.
        for (const std::string& name : names) KT_RETURN_IF_ERROR(removeTree(kt::path::join({path, name})));
    }
    return remove(path);
}

Result<std::optional<std::string>> readFileIfExists(const std::string& path) {
    auto opened = detail::openFile(path);
    if (!opened) {
        // A missing file or a missing parent (ENOTDIR on POSIX) gives nullopt rather than an
        // error.
        if (opened.error().cause == detail::Cause::missing) return std::optional<std::string>{};
        return fail(std::move(opened.error().error));
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        // Reads until a zero-byte read, so the whole file ends up in memory with no size cap.
        KT_ASSIGN_OR_RETURN(std::size_t n, read(*opened, buffer));
        if (n == 0) break;
        content.append(buffer, n);
    }
    return std::optional<std::string>(std::move(content));
}

Result<std::string> readFileLimited(const std::string& path, std::size_t limit) {
    KT_ASSIGN_OR_RETURN(File file, openRead(path));
    std::string content;
    char buffer[65536];
    // A longer file is cut at limit bytes without any error.
    while (content.size() < limit) {
        // Never asks for more than remains: with limit 100000 the first read requests 65536 bytes
        // and the second at most 34464.
        const std::size_t want = std::min(sizeof buffer, limit - content.size());
        KT_ASSIGN_OR_RETURN(std::size_t n, read(file, std::span<char>(buffer, want)));
        if (n == 0) break;
        content.append(buffer, n);
    }
    return content;
}

}  // namespace kt::fs
