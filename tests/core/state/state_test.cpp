/*
 * Tests how the installed-records list and the config are encoded, written and read back. Writes
 * go to temporary folders, and results are compared with exact text, with a re-read, or with the
 * folder's snapshot. The reading table fixes which file contents readRecords accepts, reads as an
 * empty list, or rejects. The last test installs an fs fault hook through FailOp to fail each step
 * of the atomic write in turn. It then checks that readers still see the earlier file and that no
 * temporary file remains.
 */
#include "core/state/state.h"

#include <gtest/gtest.h>

#include "core/base/fs.h"
#include "tests/support/temp_folder.h"

namespace kt {
namespace {

// Makes every mutating operation of kind `op` fail while the guard lives.
struct FailOp {
    // The hook receives every mutating fs operation with its path. Only operations of the chosen
    // kind fail, and all others proceed.
    explicit FailOp(fs::Op op) {
        fs::setFaultHook([op](fs::Op seen, std::string_view path) -> Status {
            if (seen == op) return fail(errorf("injected fault %s", std::string(path)));
            return {};
        });
    }
    // The hook is process-wide. Clearing it here lets later tests run unfaulted, and it also means
    // only one guard may live at a time.
    ~FailOp() { fs::setFaultHook(nullptr); }
};

// Entry names containing .kt-write- are the writer's temporary files, as the fault hooks in the
// install tests also assume.
bool holdsWriteLeftover(const std::string& folder) {
    for (const auto& [name, kind] : test::snapshot(folder)) {
        if (name.find(".kt-write-") != std::string::npos) return true;
    }
    return false;
}

// Fields are, in order, id, folder, a 64-character sha256, version and origin, as the expected
// JSON below shows.
const Record sample{"m1", "alpha", std::string(64, 'a'), "1.0", "https://example.test/"};

TEST(StateTest, WrittenFormOfOneRecordIsExact) {
    test::TempFolder root;
    const std::string path = root.file("installed.json");
    ASSERT_TRUE(writeJSON(path, std::vector<Record>{sample}).has_value());
    // Two-space indentation, keys in field order, and no newline after the closing bracket.
    const std::string expected =
        "[\n"
        "  {\n"
        "    \"id\": \"m1\",\n"
        "    \"folder\": \"alpha\",\n"
        "    \"sha256\": \"" + std::string(64, 'a') + "\",\n"
        "    \"version\": \"1.0\",\n"
        "    \"origin\": \"https://example.test/\"\n"
        "  }\n"
        "]";
    EXPECT_EQ(test::readFile(path), expected);
}

TEST(StateTest, SensitiveCharactersAreEscapedAndNoByteOrderMark) {
    Record record = sample;
    record.Version = "<1 & 2>\xE2\x80\xA8\xE2\x80\xA9";
    auto encoded = encodeJSON(std::vector<Record>{record});
    ASSERT_TRUE(encoded.has_value());
    EXPECT_NE(encoded->find(R"("version": "\u003c1 \u0026 2\u003e\u2028\u2029")"), std::string::npos) << *encoded;
    // The reader accepts a byte-order mark, but the writer never emits one.
    EXPECT_FALSE(encoded->starts_with("\xEF\xBB\xBF"));
    EXPECT_TRUE(encoded->ends_with("]"));

    test::TempFolder root;
    ASSERT_TRUE(writeJSON(root.file("installed.json"), std::vector<Record>{record}).has_value());
    auto read = readRecords(root.file("installed.json"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, std::vector<Record>{record});
}

TEST(StateTest, EmptyListIsWrittenAsEmptyArray) {
    auto encoded = encodeJSON(std::vector<Record>{});
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, "[]");
}

TEST(StateTest, MissingFileOrFolderReadsAsEmpty) {
    test::TempFolder root;
    // Both a missing file and a missing parent folder read as an empty list, not as an error.
    for (const std::string& path : {root.file("installed.json"), root.file("no-folder/installed.json")}) {
        auto read = readRecords(path);
        ASSERT_TRUE(read.has_value()) << path << ": " << read.error().message;
        EXPECT_TRUE(read->empty());
    }
}

TEST(StateTest, ReadingTable) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string one = R"([{"id":"m1","folder":"alpha","sha256":")" + std::string(64, 'a') +
                            R"(","version":"1.0","origin":"https://example.test/"}])";
    struct Case {
        std::string name;
        std::string content;
        bool ok;
        std::size_t records;
    };
    // Exactly one leading byte-order mark is skipped. An empty or whitespace-only file is an
    // error, while the literal null reads as zero records.
    const Case cases[] = {
        {"plain array", one, true, 1},
        {"byte-order mark and array", bom + one, true, 1},
        {"two byte-order marks", bom + bom + one, false, 0},
        {"only a byte-order mark", bom, false, 0},
        {"empty", "", false, 0},
        {"spaces only", "   \n", false, 0},
        {"null", "null", true, 0},
        {"empty array", "[]", true, 0},
        {"not JSON", "[{", false, 0},
    };
    for (const Case& c : cases) {
        test::TempFolder root;
        test::writeFile(root.file("installed.json"), c.content);
        auto read = readRecords(root.file("installed.json"));
        EXPECT_EQ(read.has_value(), c.ok) << c.name;
        // The record count is checked only where a successful read was expected and happened.
        if (read && c.ok) EXPECT_EQ(read->size(), c.records) << c.name;
    }
}

// An unknown key is ignored on reading, and rewriting the records does not carry it over.
TEST(StateTest, UnknownKeyIsDroppedOnRewrite) {
    test::TempFolder root;
    const std::string path = root.file("installed.json");
    test::writeFile(path, R"([{"id":"m1","folder":"alpha","sha256":")" + std::string(64, 'a') +
                              R"(","version":"1.0","origin":"https://example.test/","extra":"x"}])");
    auto read = readRecords(path);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front(), sample);
    ASSERT_TRUE(writeJSON(path, *read).has_value());
    EXPECT_EQ(test::readFile(path).find("extra"), std::string::npos);
}

TEST(StateTest, WritingIntoMissingFolderFailsAndLeavesNothing) {
    test::TempFolder root;
    // The writer does not create folders. The failed write must also leave no temporary file in
    // the root.
    EXPECT_FALSE(writeJSON(root.file("missing/installed.json"), std::vector<Record>{sample}).has_value());
    EXPECT_TRUE(test::snapshot(root.path).empty());
}

TEST(StateTest, ConfigRoundTripsThroughWriter) {
    test::TempFolder root;
    const Config config{"https://example.test/", "secret", "/games/a&b/local/mods", true};
    ASSERT_TRUE(writeJSON(root.file("config.json"), config).has_value());
    const std::string text = test::readFile(root.file("config.json"));
    EXPECT_TRUE(text.starts_with("{\n  \"base\": ")) << text;
    EXPECT_NE(text.find("/games/a\\u0026b/local/mods"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("}")) << text;
}

// Whichever step of the atomic write fails, readers still see the previous content and the
// temporary file is gone.
TEST(StateTest, FailingStepKeepsPreviousContentAndNoTemporaryFile) {
    // Each of these five operation kinds fails in turn. Every round uses a fresh folder and first
    // writes unfaulted to set the content that must survive.
    for (fs::Op op : {fs::Op::createFile, fs::Op::write, fs::Op::flush, fs::Op::close, fs::Op::rename}) {
        test::TempFolder root;
        const std::string path = root.file("installed.json");
        ASSERT_TRUE(writeJSON(path, std::vector<Record>{sample}).has_value());
        const std::string before = test::readFile(path);
        Record changed = sample;
        changed.Version = "2.0";
        {
            // The inner block removes the hook before the file is read back and checked.
            FailOp failing(op);
            EXPECT_FALSE(writeJSON(path, std::vector<Record>{changed}).has_value()) << static_cast<int>(op);
        }
        EXPECT_EQ(test::readFile(path), before) << static_cast<int>(op);
        EXPECT_FALSE(holdsWriteLeftover(root.path)) << static_cast<int>(op);
    }
}

}  // namespace
}  // namespace kt
