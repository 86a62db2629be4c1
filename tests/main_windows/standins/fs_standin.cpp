// Test-only stand-in for the three file-system operations the settings use, linked while the
// core's Windows file-system seam is not part of the build yet. Not the program's code.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/base/fs.h"
#include "main_windows/shell/text.h"

namespace kt::fs {

namespace {
// Builds the native path from the wide text that win::ptr gives for the UTF-8 path, and every
// function below goes through it.
std::filesystem::path native(const std::string& path) { return std::filesystem::path(win::ptr(path)); }
}  // namespace

Result<std::optional<Kind>> statFollow(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(native(path), error);
    // A missing path counts as success with no kind, and it is tested before the error so it never
    // turns into a failure.
    if (status.type() == std::filesystem::file_type::not_found) return std::optional<Kind>();
    if (error) return fail(error.message());
    if (std::filesystem::is_directory(status)) return std::optional<Kind>(Kind::folder);
    if (std::filesystem::is_regular_file(status)) return std::optional<Kind>(Kind::file);
    // Anything that exists but is neither a folder nor a regular file after following links is
    // Kind::other.
    return std::optional<Kind>(Kind::other);
}

Result<std::vector<std::string>> listFolder(const std::string& path) {
    std::error_code error;
    std::vector<std::string> names;
    // The loop stops at the first error from opening or stepping, and the failure below then drops
    // the names collected so far.
    for (std::filesystem::directory_iterator it(native(path), error), end; !error && it != end; it.increment(error)) {
        names.push_back(win::fromUtf16(it->path().filename().wstring()));
    }
    if (error) return fail(error.message());
    // Names are sorted by the byte value of their UTF-8 text, so the order does not depend on the
    // file system.
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::optional<std::string>> readFileIfExists(const std::string& path) {
    std::error_code error;
    // When exists reports an error it also returns false, so the path is treated as absent.
    if (!std::filesystem::exists(native(path), error)) return std::optional<std::string>();
    std::ifstream in(native(path), std::ios::binary);
    if (!in) return fail("open " + path + ": failed");
    // Binary mode returns the bytes unchanged, line ends included.
    return std::optional<std::string>(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace kt::fs
