/*
 * Tests claimUniqueName, which builds candidate names from a folder, a prefix and a decimal
 * number. It passes each candidate to the caller's claim function until one reports created or an
 * error comes back.
 */
#include "core/base/unique.h"

#include <gtest/gtest.h>

#include <set>

#include "core/base/path.h"

namespace kt {
namespace {

TEST(UniqueName, DrawsAgainWhileTheNameIsTaken) {
    int attempts = 0;
    std::set<std::string> tried;
    auto name = claimUniqueName("dir", ".kt-write-", [&](const std::string& candidate) -> Result<Claim> {
        tried.insert(candidate);
        // Reports taken on the first two calls and created on the third, so exactly three
        // candidates are drawn.
        return ++attempts < 3 ? Claim::taken : Claim::created;
    });
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(attempts, 3);
    const std::string prefix = path::join({"dir", ".kt-write-"});
    // The result is the folder joined with the prefix, followed by one to ten decimal digits that
    // fit in 32 bits.
    ASSERT_EQ(name->rfind(prefix, 0), 0u);
    std::string digits = name->substr(prefix.size());
    EXPECT_GE(digits.size(), 1u);
    EXPECT_LE(digits.size(), 10u);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_LE(std::stoull(digits), 0xFFFFFFFFull);
}

TEST(UniqueName, PassesTheCreationErrorOn) {
    auto name = claimUniqueName("dir", "stage-", [](const std::string&) -> Result<Claim> {
        // An error from the claim function ends the search and is returned unchanged.
        return fail("access denied");
    });
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().message, "access denied");
}

}  // namespace
}  // namespace kt
