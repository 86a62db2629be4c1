/*
 * Checks checkModsPath against a table of typed paths inside a temporary root that holds a real
 * local folder, and a plain file standing where a second local folder would be. Each case gives
 * the typed text, the expected result and whether success is expected. On success the cleaned path
 * is compared, and on failure the error message is compared. The root spelling and separator
 * follow the platform, so one table serves both builds.
 */
#include "core/sync/mods_path.h"

#include <gtest/gtest.h>

#include "core/base/path.h"
#include "tests/support/temp_folder.h"

namespace kt {
namespace {

// Messages are compared verbatim, so any change to their wording in checkModsPath must be made
// here too.
const char* const incomplete = "Bitte den vollständigen TF3-Ordner local\\mods eintragen.";
const char* const noLocal = "Der lokale TF3-Ordner wurde nicht gefunden.";

// Returns a copy of text with every from character swapped for to; it builds the forward-slash
// spelling of the Windows root.
std::string replaced(std::string text, char from, char to) {
    for (char& c : text) {
        if (c == from) c = to;
    }
    return text;
}

// Each byte goes through unsigned char before std::tolower, because passing a negative char to it
// is undefined.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(ModsPathTest, Table) {
    test::TempFolder root;
    ASSERT_TRUE(fs::createFolders(root.file("local")).has_value());
    // file/local is created below as a plain file, so file/local/mods fails the local check itself
    // rather than failing on a missing parent.
    ASSERT_TRUE(fs::createFolders(root.file("file")).has_value());
    test::writeFile(root.file("file/local"), "");  // a file where the local folder should be
#ifdef _WIN32
    const std::string r = root.path;                    // C:\...\Temp\...
    const std::string s = "\\";
#else
    const std::string r = root.path;
    const std::string s = "/";
#endif
    struct Case {
        std::string typed;
        std::string expected;  // the cleaned path, or the message
        bool ok;
    };
    // Surrounding whitespace is trimmed and sub/.. collapses, so the first three cases clean to
    // the same path. A trailing separator, a relative path, a wrong last name or a wrong parent
    // name gives incomplete. A missing local, or a local that is a file, gives noLocal.
    const std::vector<Case> cases = {
        {r + s + "local" + s + "mods", r + s + "local" + s + "mods", true},
        {"  " + r + s + "local" + s + "mods\t", r + s + "local" + s + "mods", true},
        {r + s + "local" + s + "sub" + s + ".." + s + "mods", r + s + "local" + s + "mods", true},
        {r + s + "local" + s + "mods" + s, incomplete, false},
        {"local" + s + "mods", incomplete, false},
        {r + s + "local" + s + "mod", incomplete, false},
        {r + s + "other" + s + "mods", incomplete, false},
        {r + s + "missing" + s + "local" + s + "mods", noLocal, false},
        {r + s + "file" + s + "local" + s + "mods", noLocal, false},
#ifdef _WIN32
        // Forward slashes become backslashes, the letter case stays as typed.
        {lower(replaced(r, '\\', '/')) + "/LOCAL/MODS", lower(r) + "\\LOCAL\\MODS", true},
        {"\\Games\\local\\mods", incomplete, false},
        {"C:", incomplete, false},
#else
        {"/", incomplete, false},
#endif
    };
    for (const Case& c : cases) {
        auto checked = checkModsPath(c.typed);
        // ASSERT stops at the first case whose success flag differs, so the next line never reads
        // the wrong side of the result.
        ASSERT_EQ(checked.has_value(), c.ok) << c.typed << (checked ? "" : ": " + checked.error().message);
        EXPECT_EQ(c.ok ? *checked : checked.error().message, c.expected) << c.typed;
    }
}

}  // namespace
}  // namespace kt
