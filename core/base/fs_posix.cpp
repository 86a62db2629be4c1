// The file-system seam on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/fs.h"
#include "core/base/fs_platform.h"

namespace kt::fs {
namespace {

// The reason text comes from strerror for the errno value passed in.
Error systemError(std::string_view op, std::string_view path, int code) {
    return errorf("%s %s: %s", op, path, std::strerror(code));
}

detail::Cause causeOf(int code) {
    if (code == EEXIST) return detail::Cause::exists;
    // ENOTDIR counts as missing: a file where a parent folder should be means the target cannot
    // exist, so stat and readFileIfExists report nullopt.
    if (code == ENOENT || code == ENOTDIR) return detail::Cause::missing;
    return detail::Cause::other;
}

detail::Failure failure(std::string_view op, std::string_view path, int code) {
    return {systemError(op, path, code), causeOf(code)};
}

// For empty or NUL-holding paths, reported as EINVAL and always Cause::other, so callers never
// take it for missing.
detail::Failure unrepresentable(std::string_view op, std::string_view path) {
    return {systemError(op, path, EINVAL), detail::Cause::other};
}

struct DirTraits {
    using Type = DIR*;
    static constexpr DIR* invalid() noexcept { return nullptr; }
    static void close(DIR* dir) noexcept { ::closedir(dir); }
};

Kind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return Kind::file;
    if (S_ISDIR(mode)) return Kind::folder;
    if (S_ISLNK(mode)) return Kind::link;
    return Kind::other;
}

// Shared by both stat variants: query is lstat or stat, and op only labels the message.
Result<std::optional<Kind>> statWith(int (*query)(const char*, struct stat*), std::string_view op,
                                     const std::string& path) {
    if (!detail::representable(path)) return fail(systemError(op, path, EINVAL));
    struct stat info {};
    if (query(path.c_str(), &info) != 0) {
        const int code = errno;
        // Only ENOENT and ENOTDIR become nullopt; permission and all other errors are failures.
        if (causeOf(code) == detail::Cause::missing) return std::optional<Kind>{};
        return fail(systemError(op, path, code));
    }
    return std::optional<Kind>(kindOf(info.st_mode));
}

}  // namespace

void FileTraits::close(int fd) noexcept { ::close(fd); }

namespace detail {

Attempt<File> createFile(const std::string& path) {
    if (!representable(path)) return std::unexpected(unrepresentable("create", path));
    // Representability is checked first, then the fault hook; an injected error keeps the default
    // Cause::other.
    if (Status fault = injectedFault(Op::createFile, path); !fault) {
        return std::unexpected(Failure{std::move(fault.error())});
    }
    // O_CREAT with O_EXCL fails with EEXIST on any existing entry, a dangling link included;
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(failure("create", path, errno));
    return File{UniqueHandle<FileTraits>(fd), path};
}

Attempt<File> openFile(const std::string& path) {
    if (!representable(path)) return std::unexpected(unrepresentable("open", path));
    // No fault hook here: reading does not change the disk, and Op has no read entry.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(failure("open", path, errno));
    return File{UniqueHandle<FileTraits>(fd), path};
}

Attempt<void> makeFolder(const std::string& path) {
    if (!representable(path)) return std::unexpected(unrepresentable("mkdir", path));
    if (Status fault = injectedFault(Op::createFolder, path); !fault) {
        return std::unexpected(Failure{std::move(fault.error())});
    }
    if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected(failure("mkdir", path, errno));
    return {};
}

}  // namespace detail

Status write(File& file, std::string_view data) {
    KT_RETURN_IF_ERROR(detail::injectedFault(Op::write, file.path));
    while (!data.empty()) {
        const ssize_t n = ::write(file.handle.get(), data.data(), data.size());
        if (n < 0) {
            // An interrupted write is retried; after a short write the written bytes are dropped
            // from data and the loop sends the rest.
            if (errno == EINTR) continue;
            return fail(systemError("write", file.path, errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Retries EINTR; 0 means end of file and is passed through unchanged.
Result<std::size_t> read(File& file, std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(file.handle.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(systemError("read", file.path, errno));
    }
}

Status flush(File& file) {
    KT_RETURN_IF_ERROR(detail::injectedFault(Op::flush, file.path));
    if (::fsync(file.handle.get()) != 0) return fail(systemError("flush", file.path, errno));
    return {};
}

Status close(File& file) {
    // Released before anything else, so the File never owns the descriptor afterwards; a second
    // close sees -1 and succeeds.
    const int fd = file.handle.release();
    if (Status fault = detail::injectedFault(Op::close, file.path); !fault) {
        // An injected close fault still closes the real descriptor, so tests leak nothing.
        if (fd >= 0) ::close(fd);
        return fault;
    }
    if (fd < 0) return {};
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0) return fail(systemError("close", file.path, errno));
    return {};
}

Status rename(const std::string& from, const std::string& to) {
    if (!detail::representable(from) || !detail::representable(to)) {
        return fail(errorf("rename %s %s: %s", from, to, std::strerror(EINVAL)));
    }
    // The hook sees only the source path.
    KT_RETURN_IF_ERROR(detail::injectedFault(Op::rename, from));
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return fail(errorf("rename %s %s: %s", from, to, std::strerror(errno)));
    }
    return {};
}

Status remove(const std::string& path) {
    if (!detail::representable(path)) return fail(systemError("remove", path, EINVAL));
    KT_RETURN_IF_ERROR(detail::injectedFault(Op::remove, path));
    struct stat info {};
    // lstat looks at the entry itself, so a link to a folder is unlinked rather than rmdir'ed
    // through.
    if (::lstat(path.c_str(), &info) != 0) return fail(systemError("remove", path, errno));
    const int rc = S_ISDIR(info.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    if (rc != 0) return fail(systemError("remove", path, errno));
    return {};
}

Result<std::optional<Kind>> statNoFollow(const std::string& path) { return statWith(::lstat, "lstat", path); }

Result<std::optional<Kind>> statFollow(const std::string& path) { return statWith(::stat, "stat", path); }

Result<std::vector<std::string>> listFolder(const std::string& path) {
    if (!detail::representable(path)) return fail(systemError("open", path, EINVAL));
    // O_DIRECTORY makes a non-folder fail here with ENOTDIR; fdopendir then takes over the
    // descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(systemError("open", path, errno));
    UniqueHandle<DirTraits> dir(::fdopendir(fd));
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return fail(systemError("open", path, code));
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on error; clearing errno first tells the two
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return fail(systemError("readdir", path, errno));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    return names;
}

}  // namespace kt::fs
