/*
 * Checks the lexical path helpers against fixed tables: clean, join, dir, base, isAbsolute and
 * relative. Windows and POSIX each get their own expected results behind _WIN32, because the
 * separator, drive letters and share names differ. No test touches the disk, so every result
 * follows from the strings alone.
 */
#include "core/base/path.h"

#include <gtest/gtest.h>

namespace kt::path {
namespace {

// One row of the clean table: the raw input and the exact string clean must return for it.
struct CleanCase {
    const char* in;
    const char* out;
};

// Both platforms share the lexical rules; only the separator and the volume names differ.
#ifdef _WIN32
constexpr CleanCase cleanCases[] = {
    {"", "."},
    {"C:\\Games\\TF3\\local\\mods", "C:\\Games\\TF3\\local\\mods"},
    {"c:/games/tf3/LOCAL/MODS", "c:\\games\\tf3\\LOCAL\\MODS"},
    {"C:\\a\\\\b\\.\\c\\..\\d\\", "C:\\a\\b\\d"},
    {"C:\\..\\..\\x", "C:\\x"},
    {"a\\..\\..\\b", "..\\b"},
    {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
    {"C:", "C:."},
    {"/", "\\"},
};
#else
// On POSIX a backslash is an ordinary character. A ".." above the root is dropped, so "/../../x"
// gives "/x". A relative path keeps any ".." it cannot resolve, so "a/../../b" gives "../b". An
// empty result becomes ".".
constexpr CleanCase cleanCases[] = {
    {"", "."},
    {"/home/p/local/mods", "/home/p/local/mods"},
    {"/a//b/./c/../d/", "/a/b/d"},
    {"/../../x", "/x"},
    {"a/../../b", "../b"},
    {"./", "."},
    {"/", "/"},
    {"a\\b", "a\\b"},
};
#endif

TEST(PathClean, FollowsTheLexicalRules) {
    for (const CleanCase& c : cleanCases) {
        // The input is streamed into the failure message so the failing row can be found within
        // the loop.
        EXPECT_EQ(clean(c.in), c.out) << "input: " << c.in;
    }
}

TEST(PathJoin, UsesThePlatformSeparatorAndCleans) {
    std::string sep(1, separator);
    EXPECT_EQ(join({"a", "b", "c"}), "a" + sep + "b" + sep + "c");
    // An empty element vanishes instead of producing a doubled separator.
    EXPECT_EQ(join({"a", "", "b"}), "a" + sep + "b");
    // The joined result is cleaned, so "a" followed by "../b" cancels to "b".
    EXPECT_EQ(join({"a", "../b"}), "b");
    // When every element is empty the result is an empty string, not the "." that clean returns
    // for empty input.
    EXPECT_EQ(join({"", ""}), "");
}

TEST(PathParts, DirAndBase) {
#ifdef _WIN32
    EXPECT_EQ(dir("C:\\Game\\local\\mods"), "C:\\Game\\local");
    EXPECT_EQ(base("C:\\Game\\local\\mods\\"), "mods");
    // The parent of an entry at the drive root keeps its trailing separator, so the result is
    // still a root.
    EXPECT_EQ(dir("C:\\x"), "C:\\");
    EXPECT_TRUE(isAbsolute("C:\\x"));
    EXPECT_TRUE(isAbsolute("\\\\host\\share\\x"));
    // A drive letter without a separator and a path that starts with a single separator are both
    // relative on Windows; only a drive root or a share counts as absolute.
    EXPECT_FALSE(isAbsolute("C:x"));
    EXPECT_FALSE(isAbsolute("\\x"));
#else
    EXPECT_EQ(dir("/game/local/mods"), "/game/local");
    EXPECT_EQ(base("/game/local/mods/"), "mods");
    EXPECT_EQ(dir("file"), ".");
    EXPECT_TRUE(isAbsolute("/x"));
    EXPECT_FALSE(isAbsolute("x/y"));
#endif
}

}  // namespace
}  // namespace kt::path

namespace kt::path {
namespace {

struct RelativeCase {
    const char* from;
    const char* to;
    // nullopt means relative must refuse the pair instead of returning a path.
    std::optional<std::string> out;
};

TEST(PathRelative, Table) {
#ifdef _WIN32
    // On Windows, drive letters and names compare without regard to letter case, so the second row
    // still gives "mod". A different drive, or an absolute path paired with a relative one, has no
    // answer.
    const RelativeCase cases[] = {
        {"C:\\stage\\files", "C:\\stage\\files\\mod\\a", "mod\\a"},
        {"C:\\stage\\files", "c:\\STAGE\\Files\\mod", "mod"},
        {"C:\\stage\\files", "C:\\stage\\files", "."},
        {"C:\\stage\\files", "C:\\stage\\x", "..\\x"},
        {"C:\\stage\\files", "C:\\stage", ".."},
        {"C:\\stage\\files", "D:\\stage\\files", std::nullopt},
        {"C:\\stage", "stage", std::nullopt},
        {"..\\a", "b", std::nullopt},
    };
#else
    // Both inputs are cleaned before comparison and letter case counts. An empty start acts as the
    // current folder, and a start that climbs above its origin ("../a") gives no result.
    const RelativeCase cases[] = {
        {"/stage/files", "/stage/files/mod/a", "mod/a"},
        {"/stage/files", "/stage/files/./mod/../mod", "mod"},
        {"/stage/files", "/stage/files", "."},
        {"/stage/files", "/stage/x", "../x"},
        {"/stage/files", "/stage", ".."},
        {"/stage/files", "/STAGE/files", "../../STAGE/files"},
        {"/stage", "stage", std::nullopt},
        {"a", "a/b", "b"},
        {"../a", "b", std::nullopt},
        {"", "a", "a"},
    };
#endif
    for (const RelativeCase& c : cases) {
        EXPECT_EQ(relative(c.from, c.to), c.out) << c.from << " -> " << c.to;
    }
}

}  // namespace
}  // namespace kt::path
