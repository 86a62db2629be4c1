/*
 * Tests the incremental SHA-256 interface: sha256Begin, any number of sha256Update calls, then
 * sha256End. It also covers hexLower for the text form and constantTimeEqual for string
 * comparison. The digest must not depend on how the input is split into chunks, and a hash that
 * has been ended refuses further use.
 */
#include "core/base/sha256.h"

#include <gtest/gtest.h>

namespace kt {
namespace {

// Runs the chunks through begin, update and end in that order, recording any failed step. On
// failure it returns an empty string, so the comparison fails instead of dereferencing an empty
// result.
std::string digestOf(const std::vector<std::string_view>& chunks) {
    auto hash = sha256Begin();
    EXPECT_TRUE(hash.has_value());
    if (!hash) return {};
    for (std::string_view chunk : chunks) EXPECT_TRUE(sha256Update(*hash, chunk).has_value());
    auto digest = sha256End(*hash);
    EXPECT_TRUE(digest.has_value());
    return digest ? hexLower(*digest) : std::string();
}

TEST(Sha256, KnownVectors) {
    EXPECT_EQ(digestOf({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf({"abc"}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // An empty chunk in the middle must leave the digest the same as for a single "abc" chunk.
    EXPECT_EQ(digestOf({"a", "", "bc"}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestOf({"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"}),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const std::string thousand(1000, 'a');
    // A thousand views of the same 1000-byte string feed a million bytes without copying; thousand
    // outlives the vector that points into it.
    std::vector<std::string_view> million(1000, thousand);
    EXPECT_EQ(digestOf(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, EndedHashRefusesMore) {
    auto hash = sha256Begin();
    ASSERT_TRUE(hash.has_value());
    ASSERT_TRUE(sha256End(*hash).has_value());
    // After sha256End, both a further update and a second end must fail rather than continue from
    // the finished state.
    EXPECT_FALSE(sha256Update(*hash, "x").has_value());
    EXPECT_FALSE(sha256End(*hash).has_value());
}

TEST(Sha256, HexLower) {
    Sha256Digest digest{};
    digest[0] = 0x0f;
    digest[1] = 0xa0;
    digest[31] = 0xff;
    // Leading zeros are kept: byte 0x0f prints as "0f", and the 29 zero bytes between index 1 and
    // index 31 give 58 zeros.
    EXPECT_EQ(hexLower(digest), "0fa0" + std::string(58, '0') + "ff");
}

TEST(ConstantTimeEqual, Table) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},      {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "xbc", false},
        {"abc", "ab", false}, {"ab", "abc", false}, {"abc", "ABC", false}, {std::string_view("a\0b", 3), "a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(constantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace kt
