/*
 * Checks how `errorf` expands its verbs, how it keeps or drops the cause, and how
 * `KT_ASSIGN_OR_RETURN` returns early.
 */
#include "core/base/error.h"

#include <gtest/gtest.h>

namespace kt {
namespace {

TEST(ErrorFormat, ReplacesEachVerbInOrder) {
    Error inner{"disk full", nullptr};
    // %s and %d take their arguments in order, %v inserts only the message of an error, and %%
    // gives one percent sign.
    Error e = errorf("%s: HTTP %d, %v, 100%%", "API", 404, inner);
    EXPECT_EQ(e.message, "API: HTTP 404, disk full, 100%");
    EXPECT_EQ(e.cause, nullptr) << "%v must not keep the error";
}

TEST(ErrorFormat, WrapKeepsTheCauseReachable) {
    Error decoder{"unexpected end of input", nullptr};
    Error e = errorf("API liefert kein gültiges JSON: %w", decoder);
    EXPECT_EQ(e.message, "API liefert kein gültiges JSON: unexpected end of input");
    ASSERT_NE(e.cause, nullptr);
    EXPECT_EQ(e.cause->message, "unexpected end of input");
    EXPECT_TRUE(hasCause(e, "unexpected end of input"));
    EXPECT_FALSE(hasCause(e, "something else"));
}

TEST(ErrorFormat, NegativeNumbersAndMissingArguments) {
    EXPECT_EQ(errorf("%d", -7).message, "-7");
    // A verb with no argument leaves a marked placeholder in the text instead of failing.
    EXPECT_EQ(errorf("a %s b").message, "a %!s(MISSING) b");
}

Result<int> half(int n) {
    if (n % 2 != 0) return fail(errorf("odd: %d", n));
    return n / 2;
}

Result<int> quarter(int n) {
    // For quarter(8), half(8) is 4 and half(4) is 2. For quarter(6), half(6) is 3, then half(3)
    // fails with "odd: 3" and the macro returns that error at once.
    KT_ASSIGN_OR_RETURN(int h, half(n));
    KT_ASSIGN_OR_RETURN(int q, half(h));
    return q;
}

TEST(ErrorMacros, AssignOrReturnStopsAtTheFirstFailure) {
    EXPECT_EQ(quarter(8).value(), 2);
    ASSERT_FALSE(quarter(6).has_value());
    EXPECT_EQ(quarter(6).error().message, "odd: 3");
}

}  // namespace
}  // namespace kt
