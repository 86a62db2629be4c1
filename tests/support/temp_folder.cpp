/*
 * Test fixtures built on the core's fs layer. TempFolder creates a uniquely named kt-test- folder
 * in the system temporary folder and removes the whole tree at the end of its scope. snapshot
 * walks a tree recursively into a map from slash-joined relative paths to kinds, without following
 * links. Most problems become gtest failures, so the test keeps running. writeFile asserts instead
 * and creates its file exclusively.
 */
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/path.h"

namespace kt::test {
namespace {

std::string systemTempFolder() {
    const std::u8string name = std::filesystem::temp_directory_path().u8string();
    // The UTF-8 bytes of the u8string are reused unchanged as char text.
    return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

void walk(const std::string& root, const std::string& relative, std::map<std::string, fs::Kind>& out) {
    // An empty relative path stands for the root itself.
    auto names = fs::listFolder(relative.empty() ? root : path::join({root, relative}));
    if (!names) {
        ADD_FAILURE() << names.error().message;
        return;
    }
    for (const std::string& name : *names) {
        const std::string child = relative.empty() ? name : relative + "/" + name;
        auto kind = fs::statNoFollow(path::join({root, child}));
        // Having no kind counts as a failure too, since the entry was just listed.
        if (!kind || !*kind) {
            ADD_FAILURE() << "cannot examine " << child;
            continue;
        }
        out[child] = **kind;
        // Only folders recurse, so a link to a folder is recorded under the kind statNoFollow
        // gives it.
        if (**kind == fs::Kind::folder) walk(root, child, out);
    }
}

}  // namespace

TempFolder::TempFolder() {
    auto created = fs::createUniqueFolder(systemTempFolder(), "kt-test-");
    if (!created) {
        ADD_FAILURE() << created.error().message;
        return;
    }
    path = *created;
}

TempFolder::~TempFolder() {
    // The path is empty when creation failed, so there is nothing to remove.
    if (path.empty()) return;
    if (auto removed = fs::removeTree(path); !removed) ADD_FAILURE() << removed.error().message;
}

std::string TempFolder::file(std::string_view name) const { return path::join({path, name}); }

std::map<std::string, fs::Kind> snapshot(const std::string& root) {
    std::map<std::string, fs::Kind> out;
    walk(root, "", out);
    return out;
}

void writeFile(const std::string& path, std::string_view content) {
    auto file = fs::createExclusive(path);
    // Because these are ASSERT_* checks inside a void function, the first failure returns early.
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(fs::write(*file, content).has_value());
    ASSERT_TRUE(fs::close(*file).has_value());
}

std::string readFile(const std::string& path) {
    auto content = fs::readFileIfExists(path);
    if (!content || !*content) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    return **content;
}

}  // namespace kt::test
