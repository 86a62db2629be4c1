// What the two platform sources of the file-system seam provide to the shared part (fs.cpp):
// the primitive operations, with failures classified so that the shared part can tell
// "already there" and "not there" from every other failure.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/base/fs.h"

namespace kt::fs::detail {

enum class Cause { other, exists, missing };

struct Failure {
    Error error;
    Cause cause = Cause::other;
};

template <class T>
using Attempt = std::expected<T, Failure>;

[[nodiscard]] Attempt<File> createFile(const std::string& path);
[[nodiscard]] Attempt<File> openFile(const std::string& path);
[[nodiscard]] Attempt<void> makeFolder(const std::string& path);

// The fault hook's verdict on an operation; no error when no hook is set.
[[nodiscard]] Status injectedFault(Op op, std::string_view path);

// Paths handed to the system must not hold a NUL byte: the system would cut them short there.
[[nodiscard]] inline bool representable(std::string_view path) {
    return !path.empty() && path.find('\0') == std::string_view::npos;
}

}  // namespace kt::fs::detail
