/*
 * File helpers for tests that take UTF-8 paths and convert each one to a wide native path.
 * freshTestFolder builds a folder per test under C:\kt-tests from the running gtest suite and test
 * names, wipes it and creates it again. The read and write helpers ignore failures and return
 * empty text or write nothing.
 */
#include "tests/main_windows/support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "main_windows/shell/text.h"

namespace kt::testing {

namespace {
std::filesystem::path native(const std::string& path) { return std::filesystem::path(win::ptr(path)); }
}  // namespace

std::string freshTestFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        // Parameterized names carry '/', which would add folder levels, so Inst/Suite and Case/0
        // become Inst_Suite.Case_0.
        if (c == '/') c = '_';
    }
    const std::string folder = "C:\\kt-tests\\" + name;
    std::error_code ignored;
    // Errors from the removal are ignored, so a folder that is not there yet is fine.
    std::filesystem::remove_all(native(folder), ignored);
    makeFolders(folder);
    return folder;
}

void makeFolders(const std::string& path) { std::filesystem::create_directories(native(path)); }

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(native(path), ignored);
}

}  // namespace kt::testing
