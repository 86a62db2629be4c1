/*
 * Checks the UTF-8 and UTF-16 helpers and the text helpers for controls. ptr turns UTF-8 into a
 * NUL-terminated wide string, dropping NUL bytes first and putting U+FFFD in place of invalid
 * input. fromUtf16 writes lone surrogates as three-byte sequences that ptr turns back into the
 * same surrogates. systemError gives a non-empty message with no trailing newline. shell::get
 * reads at most 32768 UTF-16 units from a control, and shell::set drops NULs but keeps lone
 * surrogates.
 */
#include "main_windows/shell/text.h"

#include <gtest/gtest.h>

#include <string>

#include "main_windows/shell/controls.h"
#include "main_windows/shell/state.h"
#include "tests/main_windows/support/files.h"
#include "tests/main_windows/support/window.h"

namespace kt::win {
namespace {

using namespace std::string_literals;

struct ToUtf16Case {
    std::string in;
    std::wstring out;
};

TEST(Ptr, ConvertsDropsNulAndReplacesInvalidBytes) {
    // NULs are dropped before decoding, so bytes on both sides of a NUL can join into one
    // character, and all-NUL input gives an empty string.
    const ToUtf16Case cases[] = {
        {"", L""},
        {"a\0b"s, L"ab"},
        {"\0\0"s, L""},
        {"\xC3\0\xBC"s, L"\xFC"},
        {"\xC3\xBC", L"\xFC"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"\xED\x9F\xBF", L"\xD7FF"},
        {"\xFF", L"\xFFFD"},
        {"a\xC3", L"a\xFFFD"},
        {"\xC0\xAF", L"\xFFFD\xFFFD"},
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
        // The three-byte forms of lone surrogates come back as the surrogates.
        {"\xED\xA0\x80", L"\xD800"},
        {"x\xED\xBF\xBFy", L"x\xDFFFy"},
        {"\xED\xA0", L"\xFFFD\xFFFD"},
    };
    for (const ToUtf16Case& c : cases) {
        const std::wstring converted = ptr(c.in);
        EXPECT_EQ(converted, c.out) << "input of " << c.in.size() << " bytes";
        // The result must end in a NUL right after its last unit.
        EXPECT_EQ(converted.c_str()[converted.size()], L'\0');
    }
}

TEST(FromUtf16, KeepsLoneSurrogatesSoPtrGivesThemBack) {
    const std::wstring texts[] = {L"", L"abc", L"\xFC", L"\xD83D\xDE00", L"\xD800", L"a\xDC00" L"b", L"\xD800\xD800",
                                  L"\xDE00\xD83D"};
    // Every text, including lone, doubled and reversed surrogates, comes back unchanged through
    // fromUtf16 and then ptr.
    for (const std::wstring& text : texts) EXPECT_EQ(ptr(fromUtf16(text)), text);
    EXPECT_EQ(fromUtf16(L"a\xDC00" L"b"), "a\xED\xB0\x80" "b");
    EXPECT_EQ(fromUtf16(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

TEST(SystemError, CarriesTheSystemsText) {
    const Error error = systemError(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(error.message.empty());
    // The system text has its line ending removed.
    EXPECT_NE(error.message.back(), '\n');
}

class ControlText : public ::testing::Test {
protected:
    testing::TestWindow window{testing::freshTestFolder()};
};

TEST_F(ControlText, GetReadsAtMost32768Units) {
    // Short lines, each of another letter: the edit control wraps one long line slowly.
    std::string text;
    // The 40000 characters exceed the 32768 limit, and each line uses another letter, so a cut in
    // the wrong place would show.
    for (int line = 0; text.size() < 40000; ++line) text += std::string(98, static_cast<char>('a' + line % 26)) + "\r\n";
    text.resize(40000);
    shell::set(shell::state.logEdit, text);
    ASSERT_EQ(GetWindowTextLengthW(shell::state.logEdit), 40000);
    // All characters are ASCII, so 32768 units are also 32768 bytes of the expected string.
    EXPECT_EQ(shell::get(shell::state.logEdit), text.substr(0, 32768));
}

TEST_F(ControlText, GetOfAnEmptyControlIsEmpty) {
    shell::set(shell::state.searchEdit, "");
    EXPECT_EQ(shell::get(shell::state.searchEdit), "");
}

TEST_F(ControlText, NulBytesNeverReachTheControl) {
    shell::set(shell::state.searchEdit, "a\0b"s);
    // A length of 2 shows the NUL was dropped before the text reached the control.
    EXPECT_EQ(GetWindowTextLengthW(shell::state.searchEdit), 2);
    EXPECT_EQ(shell::get(shell::state.searchEdit), "ab");
}

TEST_F(ControlText, LoneSurrogateSurvivesTheRoundTrip) {
    // Written through the raw API, because shell::set takes UTF-8.
    SetWindowTextW(shell::state.searchEdit, L"x\xD800y");
    const std::string text = shell::get(shell::state.searchEdit);
    EXPECT_EQ(text, "x\xED\xA0\x80y");
    shell::set(shell::state.detailEdit, text);
    // Eight units hold the three characters and their terminator.
    wchar_t back[8] = {};
    GetWindowTextW(shell::state.detailEdit, back, 8);
    EXPECT_EQ(std::wstring(back), L"x\xD800y");
}

TEST_F(ControlText, InvalidUtf8IsShownAsReplacementCharacters) {
    shell::set(shell::state.searchEdit, "a\xFF" "b");
    // The invalid byte comes back as U+FFFD encoded in UTF-8.
    EXPECT_EQ(shell::get(shell::state.searchEdit), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace kt::win
