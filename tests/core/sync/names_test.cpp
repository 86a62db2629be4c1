/*
 * Tables of names and items exercise the naming rules: safePart for single path parts, validItem
 * for catalog items, regular for plain files and hasMod for a mod folder's marker files. The
 * safePart table mixes reserved device names and their superscript-digit and dollar variants with
 * trailing dots and spaces, control bytes and broken multi-byte text. The item table changes one
 * field of a valid sample per case. The file tests build their trees in a TempFolder, and the link
 * tests run only outside Windows.
 */
#include "core/sync/names.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "core/base/path.h"
#include "tests/support/temp_folder.h"

namespace kt {
namespace {

struct NameCase {
    std::string name;
    bool safe;
};

TEST(SafePart, Table) {
    // Reserved names are refused in any letter case and with any extension, yet a longer word or a
    // number outside 1 to 9 passes, as COM0, LPT10 and CONSOLE show. Leading dots and spaces pass
    // while trailing ones fail. Tab, NUL and other bytes below 0x20 fail while 0x7f passes. A lone
    // 0xff or a cut-off two-byte sequence fails, but whole multi-byte characters pass. The NUL
    // case gives its length so the byte stays inside the string.
    const NameCase cases[] = {
        {"", false},           {".", false},           {"..", false},           {"...", false},
        {"mod.", false},       {"mod ", false},        {".hidden", true},       {" lead", true},
        {"a b.c", true},       {"Straße", true},       {"a\x7f" "b", true},     {"日本語", true},
        {"con", false},        {"CON", false},         {"Con.txt", false},      {"nul.tar.gz", false},
        {"COM1", false},       {"lpt9.log", false},    {"COM¹", false},         {"lpt²", false},
        {"Com³.x", false},     {"CONIN$", false},      {"conout$.x", false},    {"aux", false},
        {"PRN", false},        {"COM0", true},         {"LPT10", true},         {"CONSOLE", true},
        {"auxiliary", true},   {"NUL_", true},         {"xcon", true},          {"COM10", true},
        {"CONIN", true},       {"a\tb", false},        {std::string("a\0b", 3), false},
        {"\x1f", false},       {"\xff", false},        {"a\xc3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(safePart(c.name), c.safe) << c.name;
    // Iterating the string yields just the nine characters. Each is tried at the start, in the
    // middle and at the end of a name, so a check limited to one position would fail here.
    for (char forbidden : std::string("\\/:<>\"|?*")) {
        for (const std::string& name : {std::string(1, forbidden) + "a", "a" + std::string(1, forbidden) + "b",
                                        "a" + std::string(1, forbidden)}) {
            EXPECT_FALSE(safePart(name)) << name;
        }
    }
}

// Returns an item that passes validItem: a 24-character lower-case hex ID, a 64-character
// lower-case SHA, a positive size and a non-empty download. Title and Version are not set here,
// and each table case changes at most one field.
Item validSample() {
    Item item;
    item.ID = "0123456789abcdef01234567";
    item.Folder = "my_mod-1";
    item.SHA = std::string(64, 'a');
    item.Size = 1024;
    item.Download = "files/mod.zip";
    return item;
}

TEST(ValidItem, Table) {
    struct ItemCase {
        std::string label;
        // Captureless lambdas convert to this plain function pointer, which lets the cases live in
        // a const array.
        void (*change)(Item&);
        bool valid;
    };
    // Size must lie in 1 to 2147483648 inclusive, so 2 GiB passes and one byte more fails. Folders
    // allow at most 100 characters and no leading hyphen or underscore. Reserved device names are
    // refused, and texture_cache is refused in any letter case while a longer name with that start
    // passes.
    const ItemCase cases[] = {
        {"sample", [](Item&) {}, true},
        {"empty title and version", [](Item& i) { i.Title.clear(); i.Version.clear(); }, true},
        {"size 0", [](Item& i) { i.Size = 0; }, false},
        {"size -1", [](Item& i) { i.Size = -1; }, false},
        {"size 1", [](Item& i) { i.Size = 1; }, true},
        {"size 2 GiB", [](Item& i) { i.Size = 2147483648; }, true},
        {"size 2 GiB + 1", [](Item& i) { i.Size = 2147483649; }, false},
        {"TEXTURE_CACHE", [](Item& i) { i.Folder = "TEXTURE_CACHE"; }, false},
        {"Texture_Cache", [](Item& i) { i.Folder = "Texture_Cache"; }, false},
        {"texture_cache2", [](Item& i) { i.Folder = "texture_cache2"; }, true},
        {"leading hyphen", [](Item& i) { i.Folder = "-mod"; }, false},
        {"leading underscore", [](Item& i) { i.Folder = "_mod"; }, false},
        {"100 characters", [](Item& i) { i.Folder = std::string(100, 'm'); }, true},
        {"101 characters", [](Item& i) { i.Folder = std::string(101, 'm'); }, false},
        {"aux", [](Item& i) { i.Folder = "aux"; }, false},
        {"Com1", [](Item& i) { i.Folder = "Com1"; }, false},
        {"nul", [](Item& i) { i.Folder = "nul"; }, false},
        {"upper-case ID", [](Item& i) { i.ID = "0123456789ABCDEF01234567"; }, false},
        {"upper-case SHA", [](Item& i) { i.SHA = std::string(64, 'A'); }, false},
        {"empty Download", [](Item& i) { i.Download.clear(); }, false},
        {"empty ID", [](Item& i) { i.ID.clear(); }, false},
    };
    for (const auto& c : cases) {
        // A fresh sample for each case keeps one case's change from leaking into the next.
        Item item = validSample();
        c.change(item);
        EXPECT_EQ(validItem(item), c.valid) << c.label;
    }
}

TEST(Regular, FilesFoldersAndLinks) {
    test::TempFolder root;
    test::writeFile(root.file("plain"), "x");
    ASSERT_TRUE(fs::createFolder(root.file("folder")).has_value());
    EXPECT_TRUE(regular(root.file("plain")));
    EXPECT_FALSE(regular(root.file("folder")));
    EXPECT_FALSE(regular(root.file("missing")));
    // plain/below treats a file as a folder, and the next path holds a NUL (length 8 keeps it
    // inside), so both must give false rather than fail.
    EXPECT_FALSE(regular(root.file("plain/below")));
    EXPECT_FALSE(regular(std::string("bad\0path", 8)));
}

TEST(HasMod, Table) {
    test::TempFolder root;
    // Creates a folder under root with the given files (content x) and subfolders, then returns
    // its path. Creation failures are recorded, but the test goes on.
    auto make = [&](const std::string& name, std::initializer_list<const char*> files,
                    std::initializer_list<const char*> folders) {
        const std::string folder = root.file(name);
        EXPECT_TRUE(fs::createFolder(folder).has_value());
        for (const char* file : files) test::writeFile(path::join({folder, file}), "x");
        for (const char* sub : folders) EXPECT_TRUE(fs::createFolder(path::join({folder, sub})).has_value());
        return folder;
    };
    EXPECT_TRUE(hasMod(make("json", {"mod.json"}, {})));
    EXPECT_TRUE(hasMod(make("lua", {"mod.lua"}, {})));
    EXPECT_FALSE(hasMod(make("none", {"other.json"}, {})));
    // A folder named mod.json does not count, but a plain mod.lua beside it does, so hasMod needs
    // a regular file with one of the two names.
    EXPECT_FALSE(hasMod(make("folder-json", {}, {"mod.json"})));
    EXPECT_TRUE(hasMod(make("folder-json-lua", {"mod.lua"}, {"mod.json"})));
    EXPECT_FALSE(hasMod(root.file("missing")));
}

#ifndef _WIN32
// Wine cannot make links from inside a Windows program, so links are made natively only.
TEST(Regular, LinksAreNotPlainFiles) {
    test::TempFolder root;
    test::writeFile(root.file("target"), "x");
    // A link to an existing target and a link to a missing target both count as non-regular, so
    // regular does not follow links.
    ASSERT_EQ(::symlink(root.file("target").c_str(), root.file("link").c_str()), 0);
    ASSERT_EQ(::symlink(root.file("missing").c_str(), root.file("dangling").c_str()), 0);
    EXPECT_FALSE(regular(root.file("link")));
    EXPECT_FALSE(regular(root.file("dangling")));
    // A FIFO is neither file nor folder; mode 0600 gives read and write to the owner only.
    ASSERT_EQ(::mkfifo(root.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(regular(root.file("fifo")));

    ASSERT_TRUE(fs::createFolder(root.file("linked")).has_value());
    // A mod.json that is a link to a real file does not make a mod, while adding a plain mod.lua
    // does.
    ASSERT_EQ(::symlink(root.file("target").c_str(), root.file("linked/mod.json").c_str()), 0);
    EXPECT_FALSE(hasMod(root.file("linked")));
    test::writeFile(root.file("linked/mod.lua"), "x");
    EXPECT_TRUE(hasMod(root.file("linked")));
}
#endif

}  // namespace
}  // namespace kt
