// Files and folders for tests, by UTF-8 path.
#pragma once

#include <string>

namespace kt::testing {

// A new, empty folder for the running test: C:\kt-tests\<suite>.<test>.
[[nodiscard]] std::string freshTestFolder();

void makeFolders(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// The whole file; empty when it cannot be read.
[[nodiscard]] std::string readFile(const std::string& path);
[[nodiscard]] bool exists(const std::string& path);

}  // namespace kt::testing
