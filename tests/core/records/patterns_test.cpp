#include "core/records/patterns.h"

#include <gtest/gtest.h>

#include <string>

namespace kt {
namespace {

struct PatternCase {
    std::string text;
    bool matches;
};

TEST(Patterns, IdPattern) {
    const std::string id(24, 'a');
    const PatternCase cases[] = {
        {"0123456789abcdef01234567", true},
        {id, true},
        {std::string(23, 'a'), false},
        {std::string(25, 'a'), false},
        {"0123456789ABCDEF01234567", false},
        {"0123456789abcdeg01234567", false},
        {id + "\n", false},
        {"\n" + id, false},
        {"", false},
        {std::string(23, 'a') + "\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matches(idPattern(), c.text), c.matches) << c.text;
}

TEST(Patterns, ShaPattern) {
    const std::string sha(64, 'f');
    const PatternCase cases[] = {
        {sha, true},
        {std::string(63, 'f'), false},
        {std::string(65, 'f'), false},
        {std::string(63, 'f') + "F", false},
        {sha + "\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matches(shaPattern(), c.text), c.matches) << c.text;
}

TEST(Patterns, FolderPattern) {
    const PatternCase cases[] = {
        {"a", true},
        {"Z9_mod-name", true},
        {std::string(100, 'x'), true},
        {std::string(101, 'x'), false},
        {"_mod", false},
        {"-mod", false},
        {"mod.name", false},
        {"mod name", false},
        {"modß", false},
        {"", false},
        {"mod\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matches(folderPattern(), c.text), c.matches) << c.text;
}

}  // namespace
}  // namespace kt
