/*
 * Checks the Unicode helpers in kt::uni. Lower-casing and simple folding of single code points are
 * compared against data files found through KT_UNICODE_DATA_DIR. The string-level functions for
 * lowering, fold comparison, UTF-8 validation, white-space trimming and UTF-16 conversion are
 * checked on hand-written samples. The table tests read a file into a map and walk every code
 * point below 0x20000, treating any code point the file does not list as mapping to itself.
 */
#include "core/base/unicode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kt::uni {
namespace {

// Builds the path of a data file from the directory fixed at compile time.
std::string dataFile(const char* name) {
    std::string dir = KT_UNICODE_DATA_DIR;
#ifdef _WIN32
    // Wine shows the host's root folder as drive Z:.
    dir = "Z:" + dir;
#endif
    return dir + "/" + name;
}

// Reads "code;...;field" lines into code -> hex value of column `column`, keeping rows whose
// `statusColumn` (when given) is one of `statuses`.
std::map<char32_t, char32_t> readColumn(const std::string& file, int column, int statusColumn = -1,
                                        std::string_view statuses = "") {
    std::map<char32_t, char32_t> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Text after '#' is a comment in these files, and lines that end up empty are skipped.
        line = line.substr(0, line.find('#'));
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string f; std::getline(row, f, ';');) {
            // Surrounding spaces are trimmed from each field; a field made only of spaces ends up
            // empty.
            f.erase(0, f.find_first_not_of(' '));
            f.erase(f.find_last_not_of(' ') + 1);
            fields.push_back(f);
        }
        // Rows too short for the requested column, or with an empty value in it, are skipped, so
        // those code points count as mapping to themselves.
        if (static_cast<int>(fields.size()) <= column || fields[column].empty()) continue;
        // Membership is tested by substring, so with "CS" only rows whose status is C or S are
        // kept.
        if (statusColumn >= 0 && statuses.find(fields[statusColumn]) == std::string_view::npos) continue;
        // Both the code point and the value are hexadecimal, and a repeated code point keeps its
        // last row.
        out[static_cast<char32_t>(std::stoul(fields[0], nullptr, 16))] =
            static_cast<char32_t>(std::stoul(fields[column], nullptr, 16));
    }
    return out;
}

// Every code point of the first two planes maps as the data file says; unlisted ones map to
// themselves.
void expectAgreement(const std::map<char32_t, char32_t>& expected, char32_t (*mapping)(char32_t)) {
    for (char32_t cp = 0; cp < 0x20000; ++cp) {
        auto it = expected.find(cp);
        char32_t want = it == expected.end() ? cp : it->second;
        // ASSERT stops at the first mismatch, so a broken table gives one failure instead of
        // thousands.
        ASSERT_EQ(mapping(cp), want) << std::hex << "U+" << static_cast<unsigned>(cp);
    }
}

TEST(UnicodeTables, LowerCaseMappingAgreesWithUnicodeData) {
    auto expected = readColumn(dataFile("UnicodeData.txt"), 13);
    // A file that cannot be read gives an empty map; this guard reports its path instead of a
    // confusing first mismatch.
    ASSERT_GT(expected.size(), 1000u) << "UnicodeData.txt not readable at " << dataFile("UnicodeData.txt");
    expectAgreement(expected, [](char32_t cp) { return toLower(cp); });
}

TEST(UnicodeTables, SimpleFoldingAgreesWithCaseFolding) {
    auto expected = readColumn(dataFile("CaseFolding.txt"), 2, 1, "CS");
    ASSERT_GT(expected.size(), 1000u) << "CaseFolding.txt not readable at " << dataFile("CaseFolding.txt");
    expectAgreement(expected, simpleFold);
}

TEST(Unicode, LowerAndFoldOnText) {
    EXPECT_EQ(toLower("TransportFever3.EXE"), "transportfever3.exe");
    EXPECT_EQ(toLower("STRASSE ÄÖÜ"), "strasse äöü");
    // A byte that is not valid UTF-8 passes through unchanged while the letters around it are
    // lowered.
    EXPECT_EQ(toLower(std::string("A\xFF" "B")), std::string("a\xFF" "b"));
    EXPECT_TRUE(equalFold("Velquor.Example", "velquor.EXAMPLE"));
    EXPECT_TRUE(equalFold("ID", "id"));
    EXPECT_TRUE(equalFold("\xE2\x84\xAA", "k"));  // Kelvin sign folds to k
    EXPECT_FALSE(equalFold("id", "idx"));
    // Two different invalid bytes must not compare equal.
    EXPECT_FALSE(equalFold(std::string("\xFF"), std::string("\xFE")));
}

TEST(Unicode, Utf8Validation) {
    EXPECT_TRUE(validUtf8("Straße"));
    EXPECT_FALSE(validUtf8("\xFF"));
    EXPECT_FALSE(validUtf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(validUtf8("\xED\xA0\x80"));      // lone surrogate
    EXPECT_FALSE(validUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(validUtf8("\xE2\x82"));          // cut short
}

TEST(Unicode, TrimSpaceRemovesUnicodeWhiteSpace) {
    EXPECT_EQ(trimSpace("  \t\nhttps://x/\r\n"), "https://x/");
    EXPECT_EQ(trimSpace("\xC2\xA0https://x/\xE3\x80\x80"), "https://x/");  // U+00A0, U+3000
    EXPECT_EQ(trimSpace("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // U+200B is not white space
    // Text made only of white space trims to the empty string.
    EXPECT_EQ(trimSpace("   "), "");
}

}  // namespace
}  // namespace kt::uni

namespace kt::uni {
namespace {

TEST(Utf16, ConvertsBothWays) {
    EXPECT_EQ(toUtf16("a\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80"), std::u16string(u"a\u00DF\u20AC\U0001F600"));
    EXPECT_EQ(toUtf16(""), std::u16string());
    // toUtf16 rejects invalid UTF-8 as a whole by returning nullopt.
    EXPECT_EQ(toUtf16("a\xFF"), std::nullopt);
    EXPECT_EQ(toUtf16("\xED\xA0\x80"), std::nullopt) << "an encoded surrogate";
    EXPECT_EQ(fromUtf16(u"a\u00DF\u20AC\U0001F600"), "a\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80");
    // fromUtf16 does not fail: an unpaired surrogate, high or low, becomes the same fixed
    // three-byte sequence, and conversion continues with the next unit.
    EXPECT_EQ(fromUtf16(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(fromUtf16(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kt::uni
