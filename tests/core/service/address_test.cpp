#include "core/service/address.h"

#include <boost/url/parse.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kt::service {
namespace {

using namespace std::chrono_literals;

TEST(NormalizeBase, AcceptedAddressesTakeTheirNormalForm) {
    const struct {
        const char* typed;
        const char* normal;
    } cases[] = {
        {"  HTTPS://Example.COM  ", "https://Example.COM/"},
        {"\u00a0\thttps://example.com/sub\u3000\n", "https://example.com/sub/"},
        {"https://example.com", "https://example.com/"},
        {"https://example.com//", "https://example.com/"},
        {"https://example.com/a////", "https://example.com/a/"},
        {"https://example.com:8443/sub", "https://example.com:8443/sub/"},
        {"https://example.com:443", "https://example.com:443/"},
        {"https://example.com:/x", "https://example.com:/x/"},
        {"https://example.com/a%2Fb/", "https://example.com/a/b/"},
        {"https://example.com/a%2f", "https://example.com/a/"},
        {"https://example.com/a%20b", "https://example.com/a%20b/"},
        {"https://example.com/%7Euser", "https://example.com/~user/"},
        {"https://example.com/a#", "https://example.com/a/"},
        {"https://127.0.0.1:8443/velquor/", "https://127.0.0.1:8443/velquor/"},
        {"https://[::1]:8443/", "https://[::1]:8443/"},
        {"https://m%C3%BCnchen.de/", "https://m%C3%BCnchen.de/"},
    };
    for (const auto& c : cases) {
        auto normal = normalizeBase(c.typed);
        ASSERT_TRUE(normal.has_value()) << c.typed << ": " << normal.error().message;
        EXPECT_EQ(*normal, c.normal) << c.typed;
    }
}

TEST(NormalizeBase, RefusesEverythingButAPlainHttpsAddress) {
    const char* refused[] = {
        "http://example.com/",            // plain HTTP
        "ftp://example.com/",
        "example.com",                    // no scheme
        "//example.com/",
        "https:///path",                  // empty host
        "https://:8443/",
        "https://user@example.com/",      // user information
        "https://@example.com/",          // an at sign alone
        "https://user:secret@example.com/",
        "https://example.com/?",          // a lone "?"
        "https://example.com/?a=1",
        "https://example.com/#frag",
        "https://example.com/?#",
        "https:example.com",              // opaque
        "https:/example.com",
        "https://exa mple.com/",          // the parser refuses
        "https://example.com:port/",
        "https://example.com/%zz",
        "",
        "   ",
    };
    for (const char* typed : refused) {
        auto normal = normalizeBase(typed);
        ASSERT_FALSE(normal.has_value()) << typed << " gave " << *normal;
        EXPECT_EQ(normal.error().message, invalidAddressMessage) << typed;
    }
}

TEST(PortOf, PortAsTypedElse443) {
    const struct {
        const char* url;
        const char* port;
    } cases[] = {
        {"https://h/", "443"},
        {"https://h:/", "443"},
        {"https://h:8443/", "8443"},
        {"https://h:0443/", "0443"},
        {"https://[::1]:99/", "99"},
        {"https://[::1]/", "443"},
    };
    for (const auto& c : cases) {
        auto url = boost::urls::parse_uri(c.url);
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(portOf(*url), c.port) << c.url;
    }
}

struct EndpointCase {
    const char* base;
    const char* reference;
    const char* target;  // nullptr: refused as outside the origin
};

TEST(Endpoint, ResolvesBelowTheServiceAddressAndKeepsItsOrigin) {
    const EndpointCase cases[] = {
        {"https://Example.com/sub/", "index.php?api=subscriptions", "https://Example.com/sub/index.php?api=subscriptions"},
        {"https://Example.com/sub/", "files/a.zip", "https://Example.com/sub/files/a.zip"},
        {"https://Example.com/sub/", "/files/a.zip", "https://Example.com/files/a.zip"},
        {"https://Example.com/sub/", "../../../x.zip", "https://Example.com/x.zip"},
        {"https://Example.com/sub/", "//example.COM/x", "https://example.COM/x"},
        {"https://Example.com/sub/", "https://EXAMPLE.com/x", "https://EXAMPLE.com/x"},
        {"https://Example.com/sub/", "https://example.com:443/x", "https://example.com:443/x"},
        {"https://Example.com/sub/", "HTTPS://example.com/x", "HTTPS://example.com/x"},
        {"https://Example.com/sub/", "?q", "https://Example.com/sub/?q"},
        {"https://Example.com/sub/", "", "https://Example.com/sub/"},
        {"https://Example.com:443/", "https://example.com/x", "https://example.com/x"},
        {"https://Example.com:/", "https://example.com/x", "https://example.com/x"},
        {"https://h:8443/", "https://h:8443/x", "https://h:8443/x"},
        {"https://m%C3%BCnchen.de/", "https://M%C3%9CNCHEN.de/x", "https://M%C3%9CNCHEN.de/x"},
        {"https://Example.com/sub/", "https://other.com/x", nullptr},
        {"https://Example.com/sub/", "http://Example.com/x", nullptr},
        {"https://Example.com/sub/", "https://Example.com:8443/x", nullptr},
        {"https://Example.com/sub/", "https://Example.com:0443/x", nullptr},
        {"https://Example.com/sub/", "https://user@Example.com/x", nullptr},
        {"https://Example.com/sub/", "https://@Example.com/x", nullptr},
        {"https://Example.com/sub/", "https:Example.com", nullptr},
        {"https://Example.com/sub/", "//other.com/x", nullptr},
        {"https://Example.com/sub/", "ftp://Example.com/x", nullptr},
        {"https://h:8443/", "https://h/x", nullptr},
        {"https://h/", "https://h:8443/x", nullptr},
    };
    for (const EndpointCase& c : cases) {
        auto target = endpoint(c.base, c.reference);
        if (c.target == nullptr) {
            ASSERT_FALSE(target.has_value()) << c.reference << " gave " << target->buffer();
            EXPECT_EQ(target.error().message, outsideOriginMessage) << c.reference;
        } else {
            ASSERT_TRUE(target.has_value()) << c.reference << ": " << target.error().message;
            EXPECT_EQ(target->buffer(), c.target) << c.reference;
        }
    }
}

// The reference resolution examples of RFC 3986, 5.4, on an HTTPS base: every result that stays
// on the host.
TEST(Endpoint, FollowsRfc3986Resolution) {
    const char* base = "https://a/b/c/d;p?q";
    const std::pair<const char*, const char*> cases[] = {
        {"g", "https://a/b/c/g"},        {"./g", "https://a/b/c/g"},      {"g/", "https://a/b/c/g/"},
        {"/g", "https://a/g"},           {"?y", "https://a/b/c/d;p?y"},   {"g?y", "https://a/b/c/g?y"},
        {"#s", "https://a/b/c/d;p?q#s"}, {"g#s", "https://a/b/c/g#s"},    {"g?y#s", "https://a/b/c/g?y#s"},
        {";x", "https://a/b/c/;x"},      {"g;x", "https://a/b/c/g;x"},    {"", "https://a/b/c/d;p?q"},
        {".", "https://a/b/c/"},         {"./", "https://a/b/c/"},        {"..", "https://a/b/"},
        {"../", "https://a/b/"},         {"../g", "https://a/b/g"},       {"../..", "https://a/"},
        {"../../", "https://a/"},        {"../../g", "https://a/g"},      {"../../../g", "https://a/g"},
        {"../../../../g", "https://a/g"}, {"/./g", "https://a/g"},        {"/../g", "https://a/g"},
        {"g.", "https://a/b/c/g."},      {".g", "https://a/b/c/.g"},      {"g..", "https://a/b/c/g.."},
        {"..g", "https://a/b/c/..g"},    {"./../g", "https://a/b/g"},     {"./g/.", "https://a/b/c/g/"},
        {"g/./h", "https://a/b/c/g/h"},  {"g/../h", "https://a/b/c/h"},   {"g;x=1/./y", "https://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "https://a/b/c/y"},
    };
    for (const auto& [reference, expected] : cases) {
        auto target = endpoint(base, reference);
        ASSERT_TRUE(target.has_value()) << reference << ": " << target.error().message;
        EXPECT_EQ(target->buffer(), expected) << reference;
    }
}

TEST(Endpoint, PassesUpTheParsersError) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/", "files/a b.zip"},
        {"https://h/", "files/%zz.zip"},
        {"not a url", "files/a.zip"},
    };
    for (const auto& [base, reference] : cases) {
        auto target = endpoint(base, reference);
        ASSERT_FALSE(target.has_value()) << reference;
        EXPECT_THAT(target.error().message, ::testing::StartsWith("parse \""));
        EXPECT_NE(target.error().message, outsideOriginMessage);
    }
}

TEST(SameOrigin, ComparesHostsUnderSimpleCaseFolding) {
    auto base = boost::urls::parse_uri("https://stra%C3%9Fe.de/");
    auto folded = boost::urls::parse_uri("https://STRA%C3%9FE.DE/x");     // ß has no simple upper case
    auto expanded = boost::urls::parse_uri("https://strasse.de/x");       // only full folding maps ß to ss
    auto kelvin = boost::urls::parse_uri("https://%E2%84%AA.de/");         // KELVIN SIGN folds to k
    auto k = boost::urls::parse_uri("https://k.de/");
    ASSERT_TRUE(base && folded && expanded && kelvin && k);
    EXPECT_TRUE(sameOrigin(*base, *folded));
    EXPECT_FALSE(sameOrigin(*base, *expanded));
    EXPECT_TRUE(sameOrigin(*kelvin, *k));
}

TEST(Client, RequestCarriesTheTimeOutAndNoFragment) {
    auto target = endpoint("https://h/sub/", "files/a.zip#part");
    ASSERT_TRUE(target.has_value());
    const http::Request request = newRequest(client(1800s), "GET", *target);
    EXPECT_EQ(request.url, "https://h/sub/files/a.zip");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeout, 1800s);
    EXPECT_TRUE(request.headers.empty());
    EXPECT_FALSE(request.body.has_value());
}

}  // namespace
}  // namespace kt::service
