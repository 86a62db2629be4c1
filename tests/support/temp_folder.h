// A fresh folder in the system's temporary folder, removed with everything in it at the end of
// the test, and a listing of a tree to show what a test changed on disk.
#pragma once

#include <map>
#include <string>

#include "core/base/fs.h"

namespace kt::test {

struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] std::string file(std::string_view name) const;

    std::string path;
};

// Every entry below `root` (relative path → kind), without following links.
[[nodiscard]] std::map<std::string, fs::Kind> snapshot(const std::string& root);

void writeFile(const std::string& path, std::string_view content);
[[nodiscard]] std::string readFile(const std::string& path);

}  // namespace kt::test
