/*
 * Tests package::extractSafe, which unpacks a ZIP archive into a destination only when it holds
 * the one expected top folder with a valid mod.json. Archives are built in memory with the zip
 * builder and can be patched byte-wise so that their headers lie. Extraction unpacks an archive
 * and also checks that nothing outside the destination changed. The cases cover skipped
 * documentation files, links and special files, entry kinds that become folders, rejected names,
 * duplicates, data that disagrees with its headers, the size and entry-count limits, mod.json
 * rules, non-ASCII paths and the refusal to overwrite.
 */
#include "core/package/extract.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/base/path.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

namespace kt::package {
namespace {

using test::ZipEntry;
using test::hostUnix;
using test::unixMode;

// This text is 33 bytes long, and the size budget arithmetic below depends on that length.
const std::string modJson = R"({"modId": "mod", "name": "A mod"})";
const std::string outsideMessage = "ZIP muss genau den Ordner mod enthalten";
const std::string linkMessage = "ZIP enthält Links oder Spezialdateien";

// Puts the top folder and a valid mod.json first, so each case only adds the entries it is about.
std::vector<ZipEntry> withMod(std::vector<ZipEntry> entries) {
    entries.insert(entries.begin(), {{"mod/", ""}, {"mod/mod.json", modJson}});
    return entries;
}

// Extracts `zip` as "package.zip" into "files" inside a fresh folder and checks that nothing
// outside "files" changed.
struct Extraction {
    // Members are initialized in declaration order, so root exists before dest is placed inside
    // it.
    test::TempFolder root;
    std::string dest = root.file("files");
    Status result;

    explicit Extraction(const std::string& zip, const std::string& folder = "mod") {
        // dest is created before the first snapshot, so it appears in both snapshots.
        EXPECT_TRUE(fs::createFolder(dest).has_value());
        test::writeFile(root.file("package.zip"), zip);
        auto before = test::snapshot(root.path);
        result = extractSafe(root.file("package.zip"), dest, folder);
        auto after = test::snapshot(root.path);
        // Only entries below files/ may change; the files folder itself and the archive must stay
        // exactly as they were.
        std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("files/"); });
        EXPECT_EQ(before, after) << "something changed outside the destination";
    }

    [[nodiscard]] std::string message() const { return result ? std::string("ok") : result.error().message; }
    // A failed stat and a missing entry both come back as nullopt.
    [[nodiscard]] std::optional<fs::Kind> kind(std::string_view relative) const {
        auto found = fs::statNoFollow(path::join({dest, relative}));
        return found ? *found : std::nullopt;
    }
};

struct Case {
    std::string label;
    std::vector<ZipEntry> entries;
    std::string expected;  // "ok" for success
    // An optional edit of the built bytes, for archives the builder's entry fields alone do not
    // produce.
    std::function<void(std::string&)> patch = nullptr;
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case builds its archive, applies the optional patch, and extracts it in a fresh
        // folder.
        std::string zip = test::buildZip(c.entries);
        if (c.patch) c.patch(zip);
        Extraction run(zip);
        EXPECT_EQ(run.message(), c.expected);
    }
}

TEST(ExtractSafe, UnpacksTheModFolder) {
    // The trailing true stores an entry deflated. Documentation files at the top level are
    // skipped, while the README inside mod is extracted.
    Extraction run(test::buildZip(withMod({
        {"mod/sub/a.txt", "alpha", {}, {}, true},
        {"mod/empty", ""},
        {"mod/README.md", "inside the folder"},
        {"README.md", "left out"},
        {"LICENSE-MIT.txt", "left out"},
        {"changelog_v2.MD", "left out"},
        {"Installation.txt", "left out"},
    })));
    ASSERT_EQ(run.message(), "ok");
    EXPECT_EQ(test::readFile(path::join({run.dest, "mod", "sub", "a.txt"})), "alpha");
    EXPECT_EQ(test::readFile(path::join({run.dest, "mod", "empty"})), "");
    EXPECT_EQ(test::readFile(path::join({run.dest, "mod", "README.md"})), "inside the folder");
    EXPECT_EQ(test::readFile(path::join({run.dest, "mod", "mod.json"})), modJson);
    const std::map<std::string, fs::Kind> expected = {
        {"mod", fs::Kind::folder},         {"mod/README.md", fs::Kind::file}, {"mod/empty", fs::Kind::file},
        {"mod/mod.json", fs::Kind::file},  {"mod/sub", fs::Kind::folder},      {"mod/sub/a.txt", fs::Kind::file},
    };
    // Only the mod folder appears in the destination; the skipped top-level files are never
    // written.
    EXPECT_EQ(test::snapshot(run.dest), expected);
}

TEST(ExtractSafe, TopFolderAndDocumentationFiles) {
    const std::string mib(1048576, 'x');
    // A README of exactly 1 MiB is skipped, while one byte more counts as outside the folder.
    // README.rst, NOTES.txt, a bare README and README..txt are not skipped, and neither is a
    // README.md that is a folder or a link. A top-level link reports outside, so the folder check
    // comes before the link check.
    runCases({
        {"README of exactly 1 MiB is left out", withMod({{"README.md", mib}}), "ok"},
        {"README one byte above 1 MiB", withMod({{"README.md", mib + "x"}}), outsideMessage},
        {"README.rst", withMod({{"README.rst", "x"}}), outsideMessage},
        {"NOTES.txt", withMod({{"NOTES.txt", "x"}}), outsideMessage},
        {"README without extension", withMod({{"README", "x"}}), outsideMessage},
        {"README..txt", withMod({{"README..txt", "x"}}), outsideMessage},
        {"README.md that is a folder", withMod({{"README.md/", ""}}), outsideMessage},
        {"README.md that is a link", withMod({{"README.md", "x", hostUnix, unixMode(0120777)}}), outsideMessage},
        {"the folder name alone", withMod({{"mod", "x"}}), outsideMessage},
        {"the folder in other letter case", withMod({{"Mod/x", "x"}}), outsideMessage},
        {"another top folder", withMod({{"other/x", "x"}}), outsideMessage},
        {"parent traversal", withMod({{"../x", "x"}}), outsideMessage},
        {"absolute name", withMod({{"/etc/x", "x"}}), outsideMessage},
        {"drive letter", withMod({{"C:/x", "x"}}), outsideMessage},
        {"backslash before the folder", withMod({{"..\\mod/x", "x"}}), outsideMessage},
        {"a link outside the folder is reported as outside",
         withMod({{"link", "x", hostUnix, unixMode(0120777)}}), outsideMessage},
    });
}

TEST(ExtractSafe, LinksAndSpecialFiles) {
    // Every link, pipe, device or socket inside the folder gives linkMessage, and the last row
    // shows that the link check comes before the name check.
    runCases({
        {"symbolic link", withMod({{"mod/link", "/etc/passwd", hostUnix, unixMode(0120777)}}), linkMessage},
        {"symbolic link named like a folder", withMod({{"mod/link/", "", hostUnix, unixMode(0120777)}}), linkMessage},
        {"link made on OS X", withMod({{"mod/link", "x", test::hostOsX, unixMode(0120755)}}), linkMessage},
        {"named pipe", withMod({{"mod/fifo", "", hostUnix, unixMode(0010644)}}), linkMessage},
        {"character device", withMod({{"mod/tty", "", hostUnix, unixMode(0020644)}}), linkMessage},
        {"block device", withMod({{"mod/disk", "", hostUnix, unixMode(0060644)}}), linkMessage},
        {"socket", withMod({{"mod/socket", "", hostUnix, unixMode(0140644)}}), linkMessage},
        {"a link with a bad name is reported as a link",
         withMod({{"mod/../link", "x", hostUnix, unixMode(0120777)}}), linkMessage},
    });
}

TEST(ExtractSafe, EntryKindsThatBecomeFolders) {
    // A trailing slash wins over a pipe mode. Entries from DOS, NTFS and VFAT hosts with 0x10 set
    // become folders, while 0x20 alone gives a file. An unlisted host number keeps even a folder
    // mode as a file, and a setuid regular file is written as a plain file.
    Extraction run(test::buildZip(withMod({
        {"mod/fifo/", "", hostUnix, unixMode(0010644)},
        {"mod/dos", "", test::hostMsDos, 0x10},
        {"mod/ntfs", "", test::hostNtfs, 0x10 | 0x20},
        {"mod/vfat", "", test::hostVfat, 0x10},
        {"mod/dosfile", "data", test::hostMsDos, 0x20},
        {"mod/unixdir", "", hostUnix, unixMode(0040755)},
        {"mod/other-host", "", 7, unixMode(0040755)},
        {"mod/setuid", "x", hostUnix, unixMode(0104755)},
    })));
    ASSERT_EQ(run.message(), "ok");
    for (const char* folder : {"mod/fifo", "mod/dos", "mod/ntfs", "mod/vfat", "mod/unixdir"}) {
        EXPECT_EQ(run.kind(folder), fs::Kind::folder) << folder;
    }
    for (const char* file : {"mod/dosfile", "mod/other-host", "mod/setuid"}) {
        EXPECT_EQ(run.kind(file), fs::Kind::file) << file;
    }
}

TEST(ExtractSafe, PathElements) {
    // Each rejected name is echoed at the end of the message.
    auto invalid = [](const std::string& name) { return "Ungültiger ZIP-Pfad: " + name; };
    std::vector<Case> cases;
    // Covers dot and empty elements, backslashes, colons, reserved device names with or without an
    // extension or a superscript digit, trailing dots and spaces, control bytes, and the
    // characters <>"|?*.
    for (const std::string name : {
             "mod/../x", "mod/./x", "mod//x", "mod/sub//", "mod/..", "mod/sub\\..\\..\\x", "mod/a:b", "mod/C:",
             "mod/nul.txt", "mod/CON", "mod/COM¹", "mod/lpt³.log", "mod/CONIN$", "mod/conout$.x", "mod/a.",
             "mod/a ", "mod/dir./", "mod/a\tb", "mod/a\x01", "mod/a\x7f\xff", "mod/a<b", "mod/a>b", "mod/a\"b",
             "mod/a|b", "mod/a?b", "mod/a*b",
         }) {
        // Each name becomes one entry next to a valid mod folder, so the name is the only fault.
        cases.push_back({name, withMod({{name, ""}}), invalid(name)});
    }
    // libzip hands a NUL byte in a stored name over as a space.
    cases.push_back({"NUL byte in a name", withMod({{"mod/ab", ""}}), invalid("mod/a "),
                     [](std::string& zip) { test::patchName(zip, "mod/ab", std::string("mod/a\0", 6)); }});
    runCases(cases);
}

TEST(ExtractSafe, Duplicates) {
    // Names are compared without regard to letter case, non-ASCII letters included, and a folder
    // entry clashes with a file of the same name. A file listed before its own folder entry is not
    // a duplicate.
    runCases({
        {"names differing in letter case", withMod({{"mod/Readme.md", "a"}, {"mod/README.md", "b"}}),
         "Doppelter ZIP-Pfad"},
        {"a folder entry and a file entry", withMod({{"mod/sub/", ""}, {"mod/sub", "x"}}), "Doppelter ZIP-Pfad"},
        {"the top folder twice in letter case", withMod({{"mod/SUB/", ""}, {"mod/sub/", ""}}), "Doppelter ZIP-Pfad"},
        {"non-ASCII letter case", withMod({{"mod/Straße/", ""}, {"mod/STRAßE/", ""}}), "Doppelter ZIP-Pfad"},
        {"the same name twice", withMod({{"mod/a", "1"}, {"mod/b", "2"}}), "Doppelter ZIP-Pfad",
         [](std::string& zip) { test::patchName(zip, "mod/b", "mod/a"); }},
        {"a file before its folder entry", {{"mod/sub/a", "x"}, {"mod/sub/", ""}, {"mod/mod.json", modJson}}, "ok"},
    });
}

TEST(ExtractSafe, DataThatDoesNotMatchItsHeaders) {
    const std::string content = "0123456789";
    // A stored entry whose data is shorter than declared fails with its own message, unlike the
    // other size mismatches. When both size fields shift together, the bytes read no longer match
    // the CRC.
    runCases({
        {"CRC error, stored", withMod({{"mod/a", content}}), "CRC error",
         [](std::string& zip) { test::patchCrc(zip, "mod/a", 0x12345678); }},
        {"CRC error, deflated", withMod({{"mod/a", content, {}, {}, true}}), "CRC error",
         [](std::string& zip) { test::patchCrc(zip, "mod/a", 0x12345678); }},
        {"deflated data shorter than declared", withMod({{"mod/a", content, {}, {}, true}}),
         "ZIP-Dateigröße stimmt nicht", [](std::string& zip) { test::patchDeclaredSize(zip, "mod/a", 11); }},
        {"deflated data longer than declared", withMod({{"mod/a", content, {}, {}, true}}),
         "ZIP-Dateigröße stimmt nicht", [](std::string& zip) { test::patchDeclaredSize(zip, "mod/a", 9); }},
        {"stored data shorter than declared", withMod({{"mod/a", content}}), "Zip archive inconsistent",
         [](std::string& zip) { test::patchDeclaredSize(zip, "mod/a", 11); }},
        {"stored data longer than declared", withMod({{"mod/a", content}}), "ZIP-Dateigröße stimmt nicht",
         [](std::string& zip) { test::patchDeclaredSize(zip, "mod/a", 9); }},
        {"stored, both sizes one short", withMod({{"mod/a", content}}), "CRC error",
         [](std::string& zip) {
             test::patchDeclaredSize(zip, "mod/a", 9);
             test::patchCompressedSize(zip, "mod/a", 9);
         }},
        {"stored, both sizes one long", withMod({{"mod/a", content}}), "CRC error",
         [](std::string& zip) {
             test::patchDeclaredSize(zip, "mod/a", 11);
             test::patchCompressedSize(zip, "mod/a", 11);
         }},
    });
}

TEST(ExtractSafe, LyingEntryWritesAtMostOneByteBeyondItsDeclaration) {
    // The entry holds 100000 bytes of 'z' but is declared as 3. When the mismatch is reported, the
    // file holds exactly 4 bytes, one more than declared.
    std::string zip = test::buildZip(withMod({{"mod/a", std::string(100000, 'z'), {}, {}, true}}));
    test::patchDeclaredSize(zip, "mod/a", 3);
    Extraction run(zip);
    EXPECT_EQ(run.message(), "ZIP-Dateigröße stimmt nicht");
    EXPECT_EQ(test::readFile(path::join({run.dest, "mod", "a"})), "zzzz");
}

TEST(ExtractSafe, SizeBudget) {
    // Folder entries that declare sizes count against the budget without any data being read.
    // A 32-bit size field holds at most 4 GiB - 1, so the 20 GiB are spread over six entries.
    const std::uint64_t budget = 21474836480ULL;
    // Six folder entries declare sizes: the first five declare 3500000000 each, and the last
    // declares what remains of budget - 33 + extra, which is 3974836447 for extra 0. Adding
    // mod.json's 33 bytes, the total is exactly the budget for extra 0 and one byte over it for
    // extra 1.
    auto archive = [&](std::uint64_t extra) {
        std::vector<ZipEntry> entries = {{"mod/", ""}};
        for (int i = 0; i < 6; ++i) entries.push_back({"mod/big" + std::to_string(i) + "/", ""});
        entries.push_back({"mod/mod.json", modJson});
        std::string zip = test::buildZip(entries);
        std::uint64_t left = budget - modJson.size() + extra;
        for (int i = 0; i < 6; ++i) {
            // The remainder stays below 4 GiB, so the cast to 32 bits keeps it whole.
            const std::uint32_t size = i < 5 ? 3500000000u : static_cast<std::uint32_t>(left);
            test::patchDeclaredSize(zip, "mod/big" + std::to_string(i) + "/", size);
            left -= size;
        }
        return zip;
    };
    {
        Extraction run(archive(0));
        EXPECT_EQ(run.message(), "ok");
    }
    {
        Extraction run(archive(1));
        EXPECT_EQ(run.message(), "ZIP entpackt zu groß");
        EXPECT_EQ(run.kind("mod/big5"), fs::Kind::folder) << "entries before the limit are unpacked";
        // With extra 1 the limit is crossed only at mod.json, the last entry, so every folder
        // exists but mod.json does not.
        EXPECT_EQ(run.kind("mod/mod.json"), std::nullopt);
    }
    {
        // The budget comes before the link test.
        std::vector<ZipEntry> entries = withMod({});
        for (int i = 0; i < 5; ++i) entries.push_back({"mod/big" + std::to_string(i) + "/", ""});
        entries.push_back({"mod/link", "", hostUnix, unixMode(0120777)});
        std::string zip = test::buildZip(entries);
        // mod.json's 33 bytes plus five folders of 4000000000 make 20000000033, still under the
        // budget. The link's 1500000000 crosses it, and the budget message wins over the link
        // message.
        for (int i = 0; i < 5; ++i) test::patchDeclaredSize(zip, "mod/big" + std::to_string(i) + "/", 4000000000u);
        test::patchDeclaredSize(zip, "mod/link", 1500000000u);
        Extraction run(zip);
        EXPECT_EQ(run.message(), "ZIP entpackt zu groß");
    }
}

TEST(ExtractSafe, ModFile) {
    const std::string invalid = "Ungültige mod.json";
    const std::string missing = "TF3 mod.json fehlt";
    auto modWith = [](std::string json) { return std::vector<ZipEntry>{{"mod/", ""}, {"mod/mod.json", json}}; };
    // A valid document padded with spaces to a given size.
    auto padded = [](std::size_t size) {
        std::string json = R"({"modId": "mod"})";
        // size must be at least 16, the length of the document being padded.
        json.append(size - json.size(), ' ');
        return json;
    };
    // modId must be a string equal to the folder name in exact letter case, though the key itself
    // may be written modid. The file must hold one JSON object with nothing after it and no
    // byte-order mark, and be at most 1 MiB long.
    runCases({
        {"no mod.json", {{"mod/", ""}, {"mod/other.json", modJson}}, missing},
        {"only mod.lua", {{"mod/", ""}, {"mod/mod.lua", "return {}"}}, missing},
        {"mod.json is a folder", {{"mod/", ""}, {"mod/mod.json/", ""}}, missing},
        {"mod.json deeper down", {{"mod/sub/mod.json", modJson}}, missing},
        {"another modId", modWith(R"({"modId": "other"})"), invalid},
        {"modId in other letter case", modWith(R"({"modId": "MOD"})"), invalid},
        {"no modId", modWith(R"({"name": "mod"})"), invalid},
        {"a number as modId", modWith(R"({"modId": 5})"), invalid},
        {"not JSON", modWith("modId = mod"), invalid},
        {"an array", modWith(R"(["mod"])"), invalid},
        {"trailing data", modWith(R"({"modId": "mod"} x)"), invalid},
        {"a byte-order mark", modWith("\xEF\xBB\xBF" R"({"modId": "mod"})"), invalid},
        {"modid in lower case", modWith(R"({"modid": "mod", "more": [1, 2]})"), "ok"},
        {"exactly 1 MiB", modWith(padded(1048576)), "ok"},
        {"above 1 MiB", modWith(padded(1048577)), invalid},
    });
}

// The letter case of the mod.json file name is ignored on Windows, so MOD.JSON is found there but
// reported missing elsewhere.
TEST(ExtractSafe, ModFileNameIgnoresLetterCaseOnlyOnWindows) {
    Extraction run(test::buildZip({{"mod/", ""}, {"mod/MOD.JSON", modJson}}));
#ifdef _WIN32
    EXPECT_EQ(run.message(), "ok");
#else
    EXPECT_EQ(run.message(), "TF3 mod.json fehlt");
#endif
}

TEST(ExtractSafe, EntryCount) {
    // Documentation files are left out without touching the disk, so a full archive stays cheap.
    auto archive = [](int entries) {
        // withMod gives two entries and the loop adds entries - 2 README files, so the archive
        // holds exactly entries entries.
        std::vector<ZipEntry> list = withMod({});
        for (int i = 2; i < entries; ++i) list.push_back({"README-" + std::to_string(i) + ".md", ""});
        return test::buildZip(list);
    };
    {
        Extraction run(archive(100000));
        EXPECT_EQ(run.message(), "ok");
    }
    {
        Extraction run(archive(100001));
        EXPECT_EQ(run.message(), "Zu viele ZIP-Dateien");
        // The count is checked before anything is written, so the destination stays empty.
        EXPECT_TRUE(test::snapshot(run.dest).empty());
    }
}

TEST(ExtractSafe, PathsBeyondAscii) {
    // The destination, the archive name and the entry name all contain non-ASCII characters, so
    // every path must survive intact.
    test::TempFolder root;
    const std::string dest = root.file("Zielördner");
    const std::string archive = root.file("Päckchen-日本.zip");
    ASSERT_TRUE(fs::createFolder(dest).has_value());
    test::writeFile(archive, test::buildZip(withMod({{"mod/Straße.txt", "ß"}})));
    auto result = extractSafe(archive, dest, "mod");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(test::readFile(path::join({dest, "mod", "Straße.txt"})), "ß");
}

TEST(ExtractSafe, ArchiveThatCannotBeOpened) {
    test::TempFolder root;
    ASSERT_TRUE(fs::createFolder(root.file("files")).has_value());
    // Errors from opening the archive are passed on with their own text.
    EXPECT_EQ(extractSafe(root.file("missing.zip"), root.file("files"), "mod").error().message,
              "No such file");
    test::writeFile(root.file("text.zip"), "not an archive");
    EXPECT_EQ(extractSafe(root.file("text.zip"), root.file("files"), "mod").error().message, "Not a zip archive");
}

TEST(ExtractSafe, ExistingFileInTheDestinationIsNotOverwritten) {
    test::TempFolder root;
    const std::string dest = root.file("files");
    // The mod folder already exists and holds an old mod.json. Extraction must fail with an error
    // that names mod.json and leave the old contents as they were.
    ASSERT_TRUE(fs::createFolders(path::join({dest, "mod"})).has_value());
    test::writeFile(path::join({dest, "mod", "mod.json"}), "old");
    test::writeFile(root.file("package.zip"), test::buildZip(withMod({})));
    auto result = extractSafe(root.file("package.zip"), dest, "mod");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("mod.json"), std::string::npos) << result.error().message;
    EXPECT_EQ(test::readFile(path::join({dest, "mod", "mod.json"})), "old");
}

}  // namespace
}  // namespace kt::package
