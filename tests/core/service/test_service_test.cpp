// What later tests rely on from the test service itself: packages that match their listing and
// the web pages the program opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/http.h"
#include "core/service/address.h"
#include "core/service/requests.h"
#include "tests/core/service/test_service.h"

namespace kt::service {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using kt::testing::testService;

// Resolves `reference` against the service base and sends a GET with a 20-second client. It reads
// at most 8 << 20 bytes (8 MiB) of body. Any failing step returns its error early. A 404 must
// arrive as a value, since ServesTheWebPages checks it.
Result<std::pair<int, std::string>> getPage(const std::string& reference) {
    KT_ASSIGN_OR_RETURN(Url target, endpoint(testService().base, reference));
    KT_ASSIGN_OR_RETURN(http::Response response, http::send(newRequest(client(20s), "GET", target)));
    KT_ASSIGN_OR_RETURN(std::string body, http::readAtMost(response, 8 << 20));
    return std::pair{response.status, std::move(body)};
}

TEST(TestService, DemoPackagesMatchTheirListing) {
    KT_REQUIRE_TEST_SERVICE();
    // Uses the service's default key. Every listed Download must serve exactly Size bytes, start
    // with the four-byte package signature and contain the item's Folder followed by /mod.json.
    auto items = fetchList(testService().base, kt::testing::testKey, "catalog");
    ASSERT_TRUE(items.has_value()) << items.error().message;
    ASSERT_FALSE(items->empty());
    for (const Item& item : *items) {
        auto package = getPage(item.Download);
        ASSERT_TRUE(package.has_value()) << item.Download << ": " << package.error().message;
        EXPECT_EQ(package->first, 200) << item.Download;
        // Size is a signed 64-bit field, so the body length is cast before the comparison.
        EXPECT_EQ(static_cast<std::int64_t>(package->second.size()), item.Size) << item.Download;
        EXPECT_THAT(package->second, StartsWith(std::string("PK\x03\x04", 4))) << item.Download;
        EXPECT_THAT(package->second, HasSubstr(item.Folder + "/mod.json"));
    }
}

TEST(TestService, ServesTheWebPages) {
    KT_REQUIRE_TEST_SERVICE();
    // Two known pages and one id the service does not know. Even the 404 must be an HTML page.
    const std::pair<const char*, int> cases[] = {
        {"index.php?page=account", 200},
        {"index.php?page=mod&id=64b7f0a1c2d3e4f5a6b7c8d9", 200},
        {"index.php?page=mod&id=000000000000000000000000", 404},
    };
    for (const auto& [reference, status] : cases) {
        auto page = getPage(reference);
        ASSERT_TRUE(page.has_value()) << reference << ": " << page.error().message;
        EXPECT_EQ(page->first, status) << reference;
        EXPECT_THAT(page->second, HasSubstr("<html")) << reference;
    }
}

}  // namespace
}  // namespace kt::service
