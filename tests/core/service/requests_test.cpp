#include "core/service/requests.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/service/address.h"
#include "tests/core/service/test_service.h"

namespace kt::service {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using kt::testing::faultBase;
using kt::testing::hex;
using kt::testing::testKey;
using kt::testing::testService;

constexpr const char* rails = "64b7f0a1c2d3e4f5a6b7c8d9";
constexpr const char* station = "64b7f0a1c2d3e4f5a6b7c8da";
constexpr const char* trucks = "64b7f0a1c2d3e4f5a6b7c8db";
constexpr const char* trees = "64b7f0a1c2d3e4f5a6b7c8dc";
constexpr const char* jsonFailure = "API liefert kein gültiges JSON: ";
constexpr const char* unconfirmed = "Abonnement nicht bestätigt";

// Nothing listens here, so a call that reached the network would fail differently.
const std::string deadBase = std::string("https://") + kt::testing::deadAddress + "/";

std::vector<std::string> ids(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items) out.push_back(item.ID);
    return out;
}

TEST(FetchList, ReadsTheCatalogAndTheSubscriptions) {
    KT_REQUIRE_TEST_SERVICE();
    auto catalog = fetchList(testService().base, testKey, "catalog");
    ASSERT_TRUE(catalog.has_value()) << catalog.error().message;
    EXPECT_THAT(ids(*catalog), ElementsAre(rails, station, trucks, trees));
    const Item& first = catalog->front();
    EXPECT_EQ(first.Folder, "velquor_demo_rails");
    EXPECT_EQ(first.Title, "Demo-Gleise");
    EXPECT_EQ(first.Download, "files/velquor_demo_rails-1.0.0.zip");
    EXPECT_EQ(first.SHA.size(), 64u);
    EXPECT_GT(first.Size, 0);
    EXPECT_TRUE(first.Subscribed);
    EXPECT_EQ(first.Description, "Gleise für Testfahrten.\nZweite Zeile der Beschreibung.");

    auto subscriptions = fetch(testService().base, testKey);
    ASSERT_TRUE(subscriptions.has_value()) << subscriptions.error().message;
    EXPECT_THAT(ids(*subscriptions), ElementsAre(rails, station));
}

TEST(FetchList, AcceptsAnswersWithinTheRules) {
    KT_REQUIRE_TEST_SERVICE();
    const struct {
        const char* faults;
        std::size_t items;
    } cases[] = {
        {"size=8388608", 4},  // exactly the limit
        {"gzip", 4},
        {"chunked", 4},
        {"gzip,size=8388608", 4},
        {"body=7b22736368656d61223a317d", 0},  // {"schema":1}: no "mods", no items
        {"body=0a207b22736368656d61223a312c226d6f6473223a6e756c6c7d200a", 0},  // {"schema":1,"mods":null} in white space
    };
    for (const auto& c : cases) {
        auto items = fetchList(faultBase(c.faults), testKey, "catalog");
        ASSERT_TRUE(items.has_value()) << c.faults << ": " << items.error().message;
        EXPECT_EQ(items->size(), c.items) << c.faults;
    }
}

TEST(FetchList, RefusesAnswersOutsideTheRules) {
    KT_REQUIRE_TEST_SERVICE();
    const struct {
        std::string faults;
        std::string message;  // exact, or the start when it ends in ": "
    } cases[] = {
        {"status=401", "API-Schlüssel ungültig (HTTP 401). Im Web-Konto neuen Schlüssel erstellen."},
        {"status=403", "API: HTTP 403"},
        {"status=500", "API: HTTP 500"},
        {"redirect", "API: HTTP 302"},
        {"size=8388609", "API-Antwort zu groß"},
        {"gzip,size=8388609", "API-Antwort zu groß"},  // counted after decoding
        {"trailing", jsonFailure},
        {"body=", jsonFailure},
        {"body=" + hex(R"({"schema":1,"mods":[{"size":"1024"}]})"), jsonFailure},
        {"body=" + hex(R"([{"schema":1}])"), jsonFailure},
        {"schema=2", "Unbekannte API-Version"},
        {"schema=none", "Unbekannte API-Version"},
    };
    for (const auto& c : cases) {
        auto items = fetchList(faultBase(c.faults), testKey, "catalog");
        ASSERT_FALSE(items.has_value()) << c.faults;
        const Error& error = items.error();
        if (c.message.ends_with(": ")) {
            EXPECT_THAT(error.message, StartsWith(c.message)) << c.faults;
            EXPECT_GT(error.message.size(), c.message.size()) << "the decoder's own message follows";
            ASSERT_NE(error.cause, nullptr) << c.faults;
            EXPECT_EQ(error.message, c.message + error.cause->message);
        } else {
            EXPECT_EQ(error.message, c.message) << c.faults;
        }
    }
}

TEST(FetchList, WrongKeyGivesThe401Text) {
    KT_REQUIRE_TEST_SERVICE();
    auto items = fetchList(testService().base, std::string(64, 'a'), "subscriptions");
    ASSERT_FALSE(items.has_value());
    EXPECT_EQ(items.error().message, "API-Schlüssel ungültig (HTTP 401). Im Web-Konto neuen Schlüssel erstellen.");
}

TEST(FetchList, RefusesOtherKindsWithoutSending) {
    for (const char* kind : {"Catalog", "subscription", "catalog ", "", "subscriptions&x=1"}) {
        auto items = fetchList(deadBase, testKey, kind);
        ASSERT_FALSE(items.has_value()) << kind;
        EXPECT_EQ(items.error().message, "Ungültiger API-Aufruf") << kind;
    }
}

TEST(FetchList, PassesUpTransportErrors) {
    auto items = fetchList(deadBase, testKey, "catalog");
    ASSERT_FALSE(items.has_value());
    EXPECT_THAT(items.error().message, HasSubstr("127.0.0.1"));
}

TEST(FetchList, ReadErrorIsPassedUp) {
    KT_REQUIRE_TEST_SERVICE();
    // The seam's own tests show the time-out while reading; waiting out the 60 s of a list
    // request here would show nothing more.
    auto items = fetchList(faultBase("cut=50"), testKey, "catalog");
    ASSERT_FALSE(items.has_value());
    EXPECT_THAT(items.error().message, HasSubstr(kt::testing::cutShortSays));
}

TEST(ChangeSubscription, SubscribesAndUnsubscribes) {
    KT_REQUIRE_TEST_SERVICE();
    // The service accepts only the exact compact body (47 bytes here, 48 below), so success
    // shows the bytes sent.
    ASSERT_TRUE(changeSubscription(testService().base, testKey, trucks, true));
    auto subscribed = fetch(testService().base, testKey);
    ASSERT_TRUE(subscribed.has_value()) << subscribed.error().message;
    EXPECT_THAT(ids(*subscribed), ElementsAre(rails, station, trucks));

    auto status = changeSubscription(testService().base, testKey, trucks, false);
    ASSERT_TRUE(status) << status.error().message;
    auto after = fetch(testService().base, testKey);
    ASSERT_TRUE(after.has_value()) << after.error().message;
    EXPECT_THAT(ids(*after), ElementsAre(rails, station));
}

TEST(ChangeSubscription, RefusesMalformedIdentitiesWithoutSending) {
    for (const char* id : {"64B7F0A1C2D3E4F5A6B7C8D9", "64b7f0a1c2d3e4f5a6b7c8d", "64b7f0a1c2d3e4f5a6b7c8d90",
                           "64b7f0a1c2d3e4f5a6b7c8dg", "", "64b7f0a1c2d3e4f5a6b7c8d9\n", "\"},\"x\":{\"a\":\"b"}) {
        auto status = changeSubscription(deadBase, testKey, id, true);
        ASSERT_FALSE(status.has_value()) << id;
        EXPECT_EQ(status.error().message, "Ungültige Mod-ID") << id;
    }
}

TEST(ChangeSubscription, JudgesTheStatus) {
    KT_REQUIRE_TEST_SERVICE();
    const std::pair<std::string, std::string> cases[] = {
        {faultBase("status=401"), "Abonnement: HTTP 401"},
        {faultBase("status=500"), "Abonnement: HTTP 500"},
        {faultBase("redirect"), "Abonnement: HTTP 302"},
        {testService().base, "Abonnement: HTTP 404"},  // a well-formed identity the service does not know
    };
    for (const auto& [base, message] : cases) {
        auto status = changeSubscription(base, testKey, "0123456789abcdef01234567", true);
        ASSERT_FALSE(status.has_value()) << base;
        EXPECT_EQ(status.error().message, message);
    }
    auto wrongKey = changeSubscription(testService().base, std::string(64, 'b'), trees, true);
    ASSERT_FALSE(wrongKey.has_value());
    EXPECT_EQ(wrongKey.error().message, "Abonnement: HTTP 401");
}

TEST(ChangeSubscription, JudgesTheFirstValueWithin4096Bytes) {
    KT_REQUIRE_TEST_SERVICE();
    const struct {
        std::string faults;
        bool confirms;
    } cases[] = {
        {"body=" + hex(R"({"ok":true})"), true},
        {"body=" + hex(R"({"OK":true,"note":"x"})"), true},
        {"body=" + hex(R"({"ok":true} and then anything)"), true},
        {"body=" + hex(R"( {"ok":true}{"ok":false})"), true},
        {"body=" + hex(R"({"ok":"true"})"), false},
        {"body=" + hex(R"({"ok":false})"), false},
        {"body=" + hex(R"({"ok":1})"), false},
        {"body=" + hex(R"({})"), false},
        {"body=", false},
        {"body=" + hex("null"), false},
        {"body=" + hex("[true]"), false},
        {"body=" + hex(R"({"ok":true)"), false},
        {"body=" + hex(R"({"ok":null})"), false},
        // {"ok":true} is 11 bytes: ending at byte 4096 it counts, one byte later it does not.
        {"lead=4085,body=" + hex(R"({"ok":true})"), true},
        {"lead=4086,body=" + hex(R"({"ok":true})"), false},
    };
    for (const auto& c : cases) {
        auto status = changeSubscription(faultBase(c.faults), testKey, trees, false);
        if (c.confirms) {
            EXPECT_TRUE(status.has_value()) << c.faults << ": " << status.error().message;
        } else {
            ASSERT_FALSE(status.has_value()) << c.faults;
            EXPECT_EQ(status.error().message, unconfirmed) << c.faults;
        }
    }
}

TEST(ChangeSubscription, ConfirmationCompleteBeforeTheConnectionBreaksCounts) {
    KT_REQUIRE_TEST_SERVICE();
    auto status = changeSubscription(faultBase("announce=100,body=" + hex(R"({"ok":true})")), testKey, trees, false);
    EXPECT_TRUE(status.has_value()) << status.error().message;
    auto cut = changeSubscription(faultBase("announce=100,body=" + hex(R"({"ok":tr)")), testKey, trees, false);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().message, unconfirmed);
}

}  // namespace
}  // namespace kt::service
