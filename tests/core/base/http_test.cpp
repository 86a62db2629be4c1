/*
 * Tests the HTTP client against a local test service; every test that needs the service checks for
 * it first. `faultBase` gives addresses whose answers carry an injected fault. The tests cover
 * body lengths, the headers sent, redirects, content coding, short and slow bodies, partial and
 * bounded reads, connection reuse across requests and threads, proxy variables, header validation,
 * HTTPS only, and certificate checks. The helpers build requests with a default timeout and read
 * whole bodies up to 64 MiB.
 */
#include "core/base/http.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/core/service/test_service.h"

namespace kt::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using kt::testing::faultBase;
using kt::testing::testService;

// A package path on the service, used where a test needs a larger body to disturb.
const std::string demoPackage = "files/velquor_demo_rails-1.0.0.zip";

// The host of the service's address: 127.0.0.1 natively, localhost under Wine.
std::string serviceHost() {
    const std::string& base = testService().base;
    const std::size_t start = base.find("://") + 3;
    return base.substr(start, base.rfind(':') - start);
}

Request get(const std::string& url, std::chrono::milliseconds timeout = 20s) {
    Request request;
    request.url = url;
    request.timeout = timeout;
    return request;
}

Request listRequest(const std::string& base) {
    Request request = get(base + "index.php?api=catalog");
    // The catalog call needs the test key as a bearer token.
    request.headers = {{"Authorization", std::string("Bearer ") + kt::testing::testKey}, {"Accept", "application/json"}};
    return request;
}

struct Body {
    int status = 0;
    std::optional<std::int64_t> contentLength;
    std::string bytes;
};

Result<Body> fetchWhole(const Request& request) {
    KT_ASSIGN_OR_RETURN(Response response, send(request));
    Body body{response.status, response.contentLength, {}};
    // A failure from either `send` or `readAtMost` returns through the macro with its error.
    KT_ASSIGN_OR_RETURN(body.bytes, readAtMost(response, 64 * 1024 * 1024));
    return body;
}

TEST(Http, ReadsAnAnswerWithItsAnnouncedLength) {
    KT_REQUIRE_TEST_SERVICE();
    auto body = fetchWhole(listRequest(testService().base));
    ASSERT_TRUE(body.has_value()) << body.error().message;
    EXPECT_EQ(body->status, 200);
    ASSERT_TRUE(body->contentLength.has_value());
    // Without content coding, the announced length must match the bytes read.
    EXPECT_EQ(*body->contentLength, static_cast<std::int64_t>(body->bytes.size()));
    EXPECT_THAT(body->bytes, HasSubstr("velquor_demo_rails"));
}

TEST(Http, SendsOnlyTheCallersHeadersBesideCurlsOwn) {
    KT_REQUIRE_TEST_SERVICE();
    Request request = get(testService().base + "echo");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"active":true})";
    auto body = fetchWhole(request);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    const auto echo = nlohmann::json::parse(body->bytes);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["body"], R"({"active":true})");
    const auto& headers = echo["headers"];
    EXPECT_EQ(headers["Content-Type"], "application/json");
    // 15 is the length of the JSON body {"active":true}.
    EXPECT_EQ(headers["Content-Length"], "15");
    EXPECT_EQ(headers["Accept-Encoding"], "gzip");
    // Besides the caller's header and the length, only curl's own Accept-Encoding may appear.
    for (const char* absent : {"Accept", "User-Agent", "Cookie", "Expect", "Authorization"}) {
        EXPECT_FALSE(headers.contains(absent)) << absent;
    }
}

TEST(Http, RedirectIsHandedToTheCallerNotFollowed) {
    KT_REQUIRE_TEST_SERVICE();
    // The target (same origin, same request without the fault) would answer 200.
    auto body = fetchWhole(listRequest(faultBase("redirect")));
    ASSERT_TRUE(body.has_value()) << body.error().message;
    // The 302 status comes back with its own body, not the body of the target.
    EXPECT_EQ(body->status, 302);
    EXPECT_EQ(body->bytes, "redirected\n");
}

TEST(Http, ContentCodingIsUndoneAndItsLengthNotReported) {
    KT_REQUIRE_TEST_SERVICE();
    auto plain = fetchWhole(listRequest(testService().base));
    auto coded = fetchWhole(listRequest(faultBase("gzip")));
    auto chunked = fetchWhole(listRequest(faultBase("chunked")));
    ASSERT_TRUE(plain && coded && chunked);
    EXPECT_EQ(coded->bytes, plain->bytes);
    // Bodies that are gzip-coded or chunked must decode to the plain bytes and report no length.
    EXPECT_EQ(coded->contentLength, std::nullopt);
    EXPECT_EQ(chunked->bytes, plain->bytes);
    EXPECT_EQ(chunked->contentLength, std::nullopt);
}

TEST(Http, BodyCutShortFailsWithCurlsMessage) {
    KT_REQUIRE_TEST_SERVICE();
    auto response = send(get(faultBase("cut=100") + demoPackage));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    // The status still arrives, so the failure shows up only while the body is read.
    EXPECT_EQ(response->status, 200);
    auto bytes = readAtMost(*response, 1 << 20);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_THAT(bytes.error().message, HasSubstr(kt::testing::cutShortSays));
}

TEST(Http, TimeOutCoversReadingTheBody) {
    KT_REQUIRE_TEST_SERVICE();
    const auto start = std::chrono::steady_clock::now();
    // The timeout of one second must also stop the read of a slow body.
    auto response = send(get(faultBase("slow=400") + demoPackage, 1000ms));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    auto bytes = readAtMost(*response, 1 << 20);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_THAT(bytes.error().message, HasSubstr("timed out"));
    // Ending well under five seconds shows that the timeout stopped the read, instead of the read
    // running to the end of the body.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Http, CallerMayStopReadingAtAnyPoint) {
    KT_REQUIRE_TEST_SERVICE();
    {
        // 8 MiB, sent slowly: only what is read is waited for, and dropping closes it.
        auto response = send(listRequest(faultBase("slow=20,size=8388608")));
        ASSERT_TRUE(response.has_value()) << response.error().message;
        char first[5];
        // One read into a 5-byte buffer returns between 1 and 5 bytes.
        auto got = read(*response, first);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_GT(*got, 0u);
        EXPECT_LE(*got, sizeof first);
    }
    // Leaving the block drops the unfinished response. The next request must still succeed, so the
    // client stays usable.
    auto next = fetchWhole(listRequest(testService().base));
    ASSERT_TRUE(next.has_value()) << next.error().message;
    EXPECT_EQ(next->status, 200);
}

TEST(Http, ReadsAtMostTheLimit) {
    KT_REQUIRE_TEST_SERVICE();
    auto response = send(listRequest(testService().base));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    auto bytes = readAtMost(*response, 10);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    // A limit of 10 cuts the body after exactly 10 characters, which is `{"schema":`.
    EXPECT_EQ(*bytes, R"({"schema":)");
}

TEST(Http, ConnectionsAreReusedBetweenRequests) {
    KT_REQUIRE_TEST_SERVICE();
    auto first = fetchWhole(get(testService().base + "connection"));
    // The second request has a different timeout, yet it must still arrive on the same connection.
    auto second = fetchWhole(get(testService().base + "connection", 5s));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->bytes.empty());
    EXPECT_EQ(first->bytes, second->bytes);  // the same client port: the same connection
}

TEST(Http, TwoThreadsShareTheConnectionCache) {
    KT_REQUIRE_TEST_SERVICE();
    std::vector<std::string> failures[2];
    // Each thread writes only to its own vector, and the results are checked after both threads
    // are joined.
    auto work = [](std::vector<std::string>& out) {
        for (int i = 0; i < 10; ++i) {
            auto body = fetchWhole(listRequest(testService().base));
            if (!body) {
                out.push_back(body.error().message);
            } else if (body->status != 200) {
                out.push_back("status " + std::to_string(body->status));
            }
        }
    };
    std::thread a(work, std::ref(failures[0]));
    std::thread b(work, std::ref(failures[1]));
    a.join();
    b.join();
    EXPECT_THAT(failures[0], ::testing::IsEmpty());
    EXPECT_THAT(failures[1], ::testing::IsEmpty());
}

struct ProxyCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    bool goesThroughProxy;
};

TEST(Http, ProxyOnlyFromHttpsProxyAndNoProxy) {
    KT_REQUIRE_TEST_SERVICE();
    // A proxy at this address cannot be reached, so any request sent through it fails.
    const std::string dead = std::string("http://") + kt::testing::deadAddress;
    const std::string host = serviceHost();
    const ProxyCase cases[] = {
        {"ALL_PROXY is never used", {{"ALL_PROXY", dead.c_str()}, {"all_proxy", dead.c_str()}}, false},
        {"HTTP_PROXY is not for HTTPS", {{"HTTP_PROXY", dead.c_str()}, {"http_proxy", dead.c_str()}}, false},
        {"HTTPS_PROXY is used", {{"HTTPS_PROXY", dead.c_str()}}, true},
        {"https_proxy is used", {{"https_proxy", dead.c_str()}}, true},
        {"NO_PROXY covers the host", {{"HTTPS_PROXY", dead.c_str()}, {"NO_PROXY", host.c_str()}}, false},
        {"no_proxy covers the host", {{"https_proxy", dead.c_str()}, {"no_proxy", "localhost,127.0.0.1"}}, false},
        {"NO_PROXY for another host", {{"HTTPS_PROXY", dead.c_str()}, {"NO_PROXY", "example.com"}}, true},
    };
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each variable lasts only for its own case and is restored when `scoped` goes out of
        // scope at the end of the iteration.
        std::vector<std::unique_ptr<kt::testing::ScopedEnv>> scoped;
        for (const auto& [name, value] : c.variables) {
            scoped.push_back(std::make_unique<kt::testing::ScopedEnv>(name, value));
        }
        auto body = fetchWhole(get(testService().base + "connection", 10s));
        if (c.goesThroughProxy) {
            ASSERT_FALSE(body.has_value());
            // An error that names port 1 shows that the request went to the proxy.
            EXPECT_THAT(body.error().message, HasSubstr("port 1"));
        } else {
            ASSERT_TRUE(body.has_value()) << body.error().message;
            EXPECT_EQ(body->status, 200);
        }
    }
}

TEST(Http, RefusesHeaderTextThatWouldChangeTheRequest) {
    // The cases are CR LF in a value, a trailing LF, an embedded NUL (its explicit length of 10
    // keeps it), a colon in a name, and an empty name.
    const std::pair<std::string, std::string> bad[] = {
        {"Authorization", "Bearer x\r\nX-Injected: 1"},
        {"Authorization", "Bearer x\n"},
        {"Authorization", std::string("Bearer x\0y", 10)},
        {"X-Name:", "v"},
        {"", "v"},
    };
    // No service is needed, because each request must be refused before any connection is made.
    for (const auto& header : bad) {
        Request request = get(std::string("https://") + kt::testing::deadAddress + "/");
        request.headers = {header};
        auto response = send(request);
        ASSERT_FALSE(response.has_value());
        EXPECT_THAT(response.error().message, HasSubstr("invalid header"));
    }
}

TEST(Http, OnlyHttps) {
    KT_REQUIRE_TEST_SERVICE();
    std::string plain = testService().base;
    // Replacing the first five characters turns "https" into "http".
    plain.replace(0, 5, "http");
    auto response = send(get(plain + "connection"));
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error().message, HasSubstr("http"));
}

// With a CA file curl verifies the chain and the host name itself, in either TLS backend, so
// this holds under Wine too (whose Schannel alone accepts any certificate).
TEST(Http, RefusesCertificatesThatDoNotProveTheHost) {
    KT_REQUIRE_TEST_SERVICE();
    const struct {
        std::string base;
        const char* curlSays;
    } cases[] = {
#ifdef _WIN32
        {testService().selfSigned, "CERT_TRUST_IS_UNTRUSTED_ROOT"},
        {testService().wrongHost, "failed to match connection hostname"},
        {testService().expired, "CERT_TRUST_IS_NOT_TIME_VALID"},
#else
        {testService().selfSigned, "self-signed certificate"},
        {testService().wrongHost, "no alternative certificate subject name matches target host name '127.0.0.1'"},
        {testService().expired, "certificate has expired"},
#endif
    };
    for (const auto& c : cases) {
        // An empty base means the service was started without the bad certificates.
        ASSERT_FALSE(c.base.empty()) << "the service runs without --cert-faults";
        auto response = send(get(c.base + "connection"));
        ASSERT_FALSE(response.has_value()) << c.base;
        // Each platform's TLS stack reports the failed check in its own words.
        EXPECT_THAT(response.error().message, HasSubstr(c.curlSays));
    }
}

}  // namespace
}  // namespace kt::http
