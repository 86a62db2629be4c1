/*
 * Tests detect, which picks a mods folder. It takes the fixed K:\TransportFever3\local folder
 * first; otherwise it takes the single Steam user-data account whose steamApp folder holds a local
 * folder. K: is mapped once per test program to a folder on C:, by DefineDosDeviceW or, under
 * Wine, by a host link, and each test is skipped when neither works. Each test starts with the
 * fixed folder and the user-data tree removed, and the tree is removed again afterwards.
 */
#include "main_windows/settings/detect.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "main_windows/shell/handles.h"
#include "main_windows/shell/text.h"
#include "tests/main_windows/support/files.h"
#include "tests/main_windows/support/window.h"

namespace kt::settings {
namespace {

// The real folder behind drive K:. Tests write through K:, while SetUp clears the fixed folder
// through this path.
constexpr char driveKTarget[] = "C:\\kt-drive-k";
constexpr char steamApp[] = "3493540";

// Errors are ignored because the tree may not exist yet.
void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(win::ptr(path)), ignored);
}

// Under Wine a drive is a link in the prefix's dosdevices folder. Wine runs host programs, so
// the host's ln makes it; Wine notices a new drive within a second or two.
bool linkDriveKUnderWine() {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    // wine_get_unix_file_name is exported only by Wine's kernel32, so a null pointer here ends the
    // attempt outside Wine.
    const auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    const std::string prefix = win::environmentValue("WINEPREFIX");
    if (unixFileName == nullptr || prefix.empty()) return false;
    // The returned Unix path comes from the process heap, hence the HeapFree once the command has
    // been built.
    char* target = unixFileName(win::ptr(driveKTarget).c_str());
    if (target == nullptr) return false;
    // -sfn replaces an existing k: link instead of following it, so a link left by an earlier run
    // is overwritten.
    const std::string command = std::string("/bin/ln -sfn ") + target + " " + prefix + "/dosdevices/k:";
    HeapFree(GetProcessHeap(), 0, target);
    const win::KernelHandle process = testing::startProcess(nullptr, win::ptr(command));
    if (!process) return false;
    // Waits up to 10 seconds for ln. A timeout still returns true and leaves the decision to the
    // polling in mapDriveK.
    WaitForSingleObject(process.get(), 10000);
    return true;
}

// The marker written into the target shows that K: really points there, not merely that some K:
// drive exists.
bool driveKReady() { return GetFileAttributesW(L"K:\\kt-drive-k.marker") != INVALID_FILE_ATTRIBUTES; }

// Maps K: to `driveKTarget` once for the whole test program.
bool mapDriveK() {
    // Tries the native mapping first and then Wine, then polls up to 100 times at 100 ms, 10
    // seconds in all, for Wine to notice the link. The result is cached in the static.
    static const bool mapped = [] {
        testing::makeFolders(driveKTarget);
        testing::writeFile(std::string(driveKTarget) + "\\kt-drive-k.marker", "");
        if (!driveKReady()) (void)DefineDosDeviceW(0, L"K:", win::ptr(driveKTarget).c_str());
        if (!driveKReady()) (void)linkDriveKUnderWine();
        for (int i = 0; i < 100 && !driveKReady(); ++i) Sleep(100);
        return driveKReady();
    }();
    return mapped;
}

class Detect : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body, and TearDown still runs.
        if (!mapDriveK()) GTEST_SKIP() << "drive K: cannot be mapped on this system";
        removeTree(std::string(driveKTarget) + "\\TransportFever3");
        removeTree(steamRoot);
    }
    void TearDown() override { removeTree(steamRoot); }

    // An account counts once its steamApp folder has a local folder. modsOf is the path detect
    // should return, local\mods, which is never created.
    void addAccount(const std::string& account) { testing::makeFolders(steamRoot + "\\" + account + "\\" + steamApp + "\\local"); }
    std::string modsOf(const std::string& account) const {
        return steamRoot + "\\" + account + "\\" + steamApp + "\\local\\mods";
    }

    // Read from ProgramFiles(x86) when the fixture is built, before any test changes that
    // variable.
    std::string steamRoot = win::environmentValue("ProgramFiles(x86)") + "\\Steam\\userdata";
};

TEST_F(Detect, TheFixedFolderOnDriveKComesFirst) {
    ASSERT_FALSE(win::environmentValue("ProgramFiles(x86)").empty());
    testing::makeFolders("K:\\TransportFever3\\local");
    addAccount("1001");
    // Drive K wins even with a valid Steam account present.
    EXPECT_EQ(detect(), "K:\\TransportFever3\\local\\mods");
    EXPECT_FALSE(testing::exists("K:\\TransportFever3\\local\\mods")) << "detect creates nothing";
}

TEST_F(Detect, AFileAtTheFixedPathSendsTheSearchToSteam) {
    testing::makeFolders("K:\\TransportFever3");
    // A file named local does not count, so detect falls back to Steam.
    testing::writeFile("K:\\TransportFever3\\local", "kein Ordner");
    addAccount("1001");
    EXPECT_EQ(detect(), modsOf("1001"));
}

TEST_F(Detect, ExactlyOneSteamAccountWithTheGamesLocalFolder) {
    EXPECT_EQ(detect(), "") << "no Steam user-data folder";

    // Account 2002 lacks local, 3003 has a file there, and a loose file in userdata is not an
    // account, so no account counts yet.
    testing::makeFolders(steamRoot + "\\2002\\" + steamApp);  // the game, but no local folder
    testing::makeFolders(steamRoot + "\\3003\\" + steamApp);
    testing::writeFile(steamRoot + "\\3003\\" + steamApp + "\\local", "kein Ordner");
    testing::writeFile(steamRoot + "\\notes.txt", "");
    EXPECT_EQ(detect(), "");

    addAccount("1001");
    EXPECT_EQ(detect(), modsOf("1001"));

    addAccount("4004");
    // A second valid account leaves the choice open, so nothing is returned.
    EXPECT_EQ(detect(), "") << "two accounts with the game";
}

TEST_F(Detect, WithoutProgramFilesTheRootIsRelative) {
    const std::string programFiles = win::environmentValue("ProgramFiles(x86)");
    const std::string folder = testing::freshTestFolder();
    testing::makeFolders(folder + "\\Steam\\userdata\\5005\\" + steamApp + "\\local");
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(win::ptr(folder).c_str());

    // Passing nullptr deletes the variable, so both an unset and an empty ProgramFiles(x86) are
    // checked.
    for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L""}) {
        SetEnvironmentVariableW(L"ProgramFiles(x86)", value);
        EXPECT_EQ(detect(), std::string("Steam\\userdata\\5005\\") + steamApp + "\\local\\mods");
    }

    // The variable and the current folder are restored for later tests. A failed EXPECT does not
    // skip this, since EXPECT does not return.
    SetEnvironmentVariableW(L"ProgramFiles(x86)", win::ptr(programFiles).c_str());
    SetCurrentDirectoryW(previous);
}

}  // namespace
}  // namespace kt::settings
