#include "main_windows/settings/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace kt::settings {
namespace {

using namespace std::string_literals;

TEST(Base64, EncodesOnOneLineWithFill) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"\xFB\xFF\x00"s, "+/8A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeBase64(c.bytes), c.text);
        EXPECT_EQ(decodeBase64(c.text), c.bytes);
    }
    // Long enough that a line-breaking encoder would have broken it.
    const std::string bytes(300, '\x5A');
    const std::string text = *encodeBase64(bytes);
    EXPECT_EQ(text.size(), 400u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(decodeBase64(text), bytes);
}

TEST(Base64, DecodingIsStrict) {
    const char* refused[] = {
        "QQ",        // fill missing
        "QUI",       // fill missing
        "QQ=",       // fill short
        "Q===",      // too much fill
        "QUJD====",  // fill after a whole group
        "=QUJ",      // fill in front
        "QUI=QUI=",  // fill in the middle
        "QU JD",     // white space
        "QUJD\r\n",  // line break
        "QU*D",      // outside the alphabet
        "QUJ-",      // URL-safe alphabet
        "QU_D",
    };
    for (const char* text : refused) EXPECT_FALSE(decodeBase64(text)) << text;
}

}  // namespace
}  // namespace kt::settings
