#include "core/records/json_fields.h"

#include <gtest/gtest.h>

namespace kt::json {
namespace {

TEST(DecodeReply, ReadsEveryItemFieldInOrder) {
    auto reply = decodeReply(R"({"schema":1,"mods":[
        {"id":"0123456789abcdef01234567","folder":"rail_pack","title":"Rail Pack","version":"1.2",
         "sha256":"ab","size":1024,"download":"files/a.zip","subscribed":true,"author":"Ann",
         "category":"Züge","description":"line one\nline two"},
        {"id":"b"}]})");
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(reply->Schema, 1);
    ASSERT_EQ(reply->Mods.size(), 2u);
    const Item& a = reply->Mods[0];
    EXPECT_EQ(a.ID, "0123456789abcdef01234567");
    EXPECT_EQ(a.Folder, "rail_pack");
    EXPECT_EQ(a.Title, "Rail Pack");
    EXPECT_EQ(a.Version, "1.2");
    EXPECT_EQ(a.SHA, "ab");
    EXPECT_EQ(a.Size, 1024);
    EXPECT_EQ(a.Download, "files/a.zip");
    EXPECT_TRUE(a.Subscribed);
    EXPECT_EQ(a.Author, "Ann");
    EXPECT_EQ(a.Category, "Züge");
    EXPECT_EQ(a.Description, "line one\nline two");
    EXPECT_EQ(reply->Mods[1], Item{.ID = "b"});
}

TEST(DecodeReply, KeysMatchExactlyElseIgnoringCase) {
    auto reply = decodeReply(R"({"SCHEMA":1,"Mods":[{"ID":"x","Folder":"f","extra":{"deep":[1,2]}}]})");
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(reply->Schema, 1);
    ASSERT_EQ(reply->Mods.size(), 1u);
    EXPECT_EQ(reply->Mods[0].ID, "x");
    EXPECT_EQ(reply->Mods[0].Folder, "f");
    EXPECT_FALSE(reply->Mods[0].Subscribed);
}

TEST(DecodeReply, MissingAndNullLeaveFieldsEmpty) {
    auto reply = decodeReply(R"({"schema":1,"mods":null})");
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->Mods.empty());
    auto nulls = decodeReply(R"({"schema":null,"mods":[{"id":null,"size":null,"subscribed":null}, null]})");
    ASSERT_TRUE(nulls.has_value()) << nulls.error().message;
    EXPECT_EQ(nulls->Schema, 0);
    ASSERT_EQ(nulls->Mods.size(), 2u);
    EXPECT_EQ(nulls->Mods[0], Item{});
    EXPECT_EQ(nulls->Mods[1], Item{});
}

TEST(DecodeReply, WrongKindsFailTheWholeDocument) {
    const char* bad[] = {
        R"({"schema":1,"mods":[{"size":1024.0}]})",
        R"({"schema":1,"mods":[{"size":1e3}]})",
        R"({"schema":1,"mods":[{"size":"1024"}]})",
        R"({"schema":1,"mods":[{"size":9223372036854775808}]})",
        R"({"schema":1,"mods":[{"size":-9223372036854775809}]})",
        R"({"schema":1,"mods":[{"subscribed":1}]})",
        R"({"schema":1,"mods":[{"subscribed":"true"}]})",
        R"({"schema":1,"mods":[{"title":5}]})",
        R"({"schema":1,"mods":[{"id":["x"]}]})",
        R"({"schema":"1"})",
        R"({"schema":1,"mods":{}})",
        R"({"schema":1,"mods":["x"]})",
        R"([1])",
        R"("text")",
        R"({"schema":1} trailing)",
        "",
        "   ",
        R"({"schema":1,"mods":[)",
    };
    for (const char* text : bad) {
        auto reply = decodeReply(text);
        EXPECT_FALSE(reply.has_value()) << text;
        if (!reply) {
            EXPECT_FALSE(reply.error().message.empty());
        }
    }
}

TEST(DecodeReply, IntegerRangeIsSigned64Bit) {
    auto max = decodeReply(R"({"schema":1,"mods":[{"size":9223372036854775807},{"size":-9223372036854775808}]})");
    ASSERT_TRUE(max.has_value()) << max.error().message;
    EXPECT_EQ(max->Mods[0].Size, INT64_MAX);
    EXPECT_EQ(max->Mods[1].Size, INT64_MIN);
}

TEST(DecodeReply, LaterDuplicateKeyWins) {
    auto reply = decodeReply(R"({"schema":1,"mods":[{"ID":"first","id":"second"}]})");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Mods[0].ID, "second");
}

TEST(DecodeRecords, ArrayOrNull) {
    auto records = decodeRecords(R"([{"id":"a","folder":"f","sha256":"s","version":"v","origin":"https://h/","x":1}])");
    ASSERT_TRUE(records.has_value()) << records.error().message;
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0], (Record{"a", "f", "s", "v", "https://h/"}));
    auto none = decodeRecords("null");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(decodeRecords(R"({"id":"a"})").has_value());
    EXPECT_FALSE(decodeRecords("").has_value());
}

TEST(DecodeConfig, ReadsTheSettings) {
    auto config = decodeConfig(R"({"base":"https://v/","secret":"QUJD","mods":"C:\\G\\local\\mods","auto":true})");
    ASSERT_TRUE(config.has_value()) << config.error().message;
    EXPECT_EQ(*config, (Config{"https://v/", "QUJD", "C:\\G\\local\\mods", true}));
    auto onlyAuto = decodeConfig(R"({"auto":true})");
    ASSERT_TRUE(onlyAuto.has_value());
    EXPECT_EQ(*onlyAuto, (Config{.Auto = true}));
    EXPECT_FALSE(decodeConfig(R"({"auto":"yes"})").has_value());
}

// Callers drop the one mark their files may carry; the decoder itself never skips one.
TEST(ParseDocument, RefusesAByteOrderMark) {
    EXPECT_FALSE(decodeConfig("\xEF\xBB\xBF{}").has_value());
    EXPECT_FALSE(decodeRecords("\xEF\xBB\xBF[]").has_value());
    EXPECT_FALSE(parseFirstValue("\xEF\xBB\xBF{\"ok\":true}").has_value());
    EXPECT_TRUE(decodeConfig("{}").has_value());
}

TEST(ParseFirstValue, IgnoresWhatFollows) {
    auto value = parseFirstValue(R"({"ok":true} and more)");
    ASSERT_TRUE(value.has_value()) << value.error().message;
    EXPECT_TRUE(value->is_object());
    EXPECT_FALSE(parseFirstValue(R"({"ok":tr)").has_value());
    EXPECT_FALSE(parseFirstValue("").has_value());
}

}  // namespace
}  // namespace kt::json
