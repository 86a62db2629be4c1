#include "core/records/catalog_text.h"

#include <gtest/gtest.h>

namespace kt {
namespace {

TEST(CatalogText, ListLineMarksSubscriptions) {
    EXPECT_EQ(listLine(Item{.Title = "Foo", .Version = "1.2"}), "[ ] Foo  |  v1.2");
    EXPECT_EQ(listLine(Item{.Title = "Bahnhof", .Version = "", .Subscribed = true}), "[Abo] Bahnhof  |  v");
}

TEST(CatalogText, DetailTextTurnsEveryLineFeedIntoCrLf) {
    Item item{.Title = "T", .Version = "2", .Author = "A", .Category = "C", .Description = "one\ntwo\r\nthree"};
    EXPECT_EQ(detailText(item), "T | v2 | A | C\r\none\r\ntwo\r\r\nthree");
}

TEST(CatalogText, SearchFindsAnyFieldIgnoringCase) {
    const Item item{.Title = "Große BAHN", .Author = "Zug Werk", .Category = "Gleise", .Description = "Depot\nHalle"};
    const std::string needle = searchNeedle("  Bahn ");
    EXPECT_EQ(needle, "bahn");
    EXPECT_TRUE(matchesSearch(item, needle));
    EXPECT_TRUE(matchesSearch(item, searchNeedle("GROSSE")) == false);  // simple mapping: no ß expansion
    EXPECT_TRUE(matchesSearch(item, searchNeedle("große")));
    EXPECT_TRUE(matchesSearch(item, searchNeedle("bahn zug")));   // fields meet with one space
    EXPECT_TRUE(matchesSearch(item, searchNeedle("depot\nhalle")));
    EXPECT_FALSE(matchesSearch(item, searchNeedle("bahnzug")));
    EXPECT_TRUE(matchesSearch(item, searchNeedle("   ")));        // empty needle lists everything
}

}  // namespace
}  // namespace kt
