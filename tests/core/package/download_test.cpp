/*
 * Exercises package::download against the local test service. A fetched package must match the
 * catalog's Size and SHA under several transport variants and must unpack with extractSafe.
 * Further tests cover the size, digest, announced-length and HTTP-status checks, the refusal of
 * addresses outside the service, and the rule that an existing target is never opened. Attempt
 * downloads into a fresh temporary folder in its constructor and reports the outcome as a message,
 * with "ok" for success.
 */
#include "core/package/download.h"

#include <gtest/gtest.h>

#include "core/base/fs.h"
#include "core/base/path.h"
#include "core/base/sha256.h"
#include "core/package/extract.h"
#include "core/service/requests.h"
#include "tests/core/service/test_service.h"
#include "tests/support/temp_folder.h"

namespace kt::package {
namespace {

using kt::testing::faultBase;
using kt::testing::testKey;
using kt::testing::testService;

// Both size cases expect this same message.
const char* const sizeMismatch = "Downloadgröße stimmt nicht";

// The first mod of the test service's catalog, as the service describes it.
Item demoItem() {
    // An empty or failed catalog gives a default Item, and the failed expectation names the
    // reason.
    auto catalog = service::fetchList(testService().base, testKey, "catalog");
    EXPECT_TRUE(catalog.has_value()) << (catalog ? "" : catalog.error().message);
    if (!catalog || catalog->empty()) return {};
    return catalog->front();
}

struct Attempt {
    // Members are initialized in declaration order, so root exists before target is derived from
    // it, and both exist before the constructor body runs download.
    test::TempFolder root;
    std::string target = root.file("package.zip");
    Status result;

    Attempt(const std::string& base, const Item& item) { result = download(base, target, item); }

    // Turning success into "ok" lets ASSERT_EQ print the error text when a download fails.
    [[nodiscard]] std::string message() const { return result ? std::string("ok") : result.error().message; }
    [[nodiscard]] bool targetExists() const {
        auto kind = fs::statNoFollow(target);
        // True only when the stat call succeeds and finds an entry: the outer check is the call,
        // and the inner optional is the entry. Links are not followed.
        return kind && kind->has_value();
    }
};

TEST(Download, FetchesAndVerifiesThePackage) {
    KT_REQUIRE_TEST_SERVICE();
    const Item item = demoItem();
    // An empty fault string uses the plain service address. The other strings go through
    // faultBase, so the same body is sent in a different way.
    for (const std::string& faults : {"", "chunked", "gzip", "slow=1"}) {
        SCOPED_TRACE(faults);
        Attempt run(faults.empty() ? testService().base : faultBase(faults), item);
        ASSERT_EQ(run.message(), "ok");
        const std::string bytes = test::readFile(run.target);
        // Size and digest are recomputed from the written bytes, independent of download's own
        // checks.
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), item.Size);
        auto hash = sha256Begin();
        ASSERT_TRUE(hash && sha256Update(*hash, bytes));
        EXPECT_EQ(hexLower(sha256End(*hash).value()), item.SHA);
    }
}

TEST(Download, DownloadedPackageUnpacks) {
    KT_REQUIRE_TEST_SERVICE();
    const Item item = demoItem();
    Attempt run(testService().base, item);
    ASSERT_EQ(run.message(), "ok");
    ASSERT_TRUE(fs::createFolder(run.root.file("files")).has_value());
    auto extracted = extractSafe(run.target, run.root.file("files"), item.Folder);
    EXPECT_TRUE(extracted.has_value()) << extracted.error().message;
}

TEST(Download, SizeAndDigestChecks) {
    KT_REQUIRE_TEST_SERVICE();
    const Item item = demoItem();
    struct Case {
        const char* label;
        void (*change)(Item&);
        std::string expected;
    };
    const Case cases[] = {
        {"body one byte short of Size", [](Item& i) { ++i.Size; }, sizeMismatch},
        {"body one byte beyond Size", [](Item& i) { --i.Size; }, sizeMismatch},
        {"another digest", [](Item& i) { i.SHA[10] = i.SHA[10] == '0' ? '1' : '0'; }, "SHA256 stimmt nicht"},
        {"digest in upper case",
         [](Item& i) {
             // An upper-case digest is rejected, so the digest text must match exactly as the
             // service gives it.
             for (char& c : i.SHA) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         "SHA256 stimmt nicht"},
        {"digest one digit short", [](Item& i) { i.SHA.pop_back(); }, "SHA256 stimmt nicht"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Item changed = item;
        c.change(changed);
        Attempt run(testService().base, changed);
        EXPECT_EQ(run.message(), c.expected);
        // A failed check leaves the downloaded file in place.
        EXPECT_TRUE(run.targetExists()) << "the unverified file stays for the caller to remove";
    }
}

TEST(Download, AnnouncedLength) {
    KT_REQUIRE_TEST_SERVICE();
    const Item item = demoItem();
    {
        // An announced length one byte above 2 GiB is refused before any file is created.
        Attempt run(faultBase("announce=2147483649"), item);
        EXPECT_EQ(run.message(), "Download zu groß");
        EXPECT_FALSE(run.targetExists()) << "refused before any file exists";
    }
    {
        // Exactly 2 GiB passes the announcement; the service then closes after the real body, so
        // the transfer itself fails with the client's words.
        Attempt run(faultBase("announce=2147483648"), item);
        EXPECT_NE(run.message(), "Download zu groß");
        EXPECT_NE(run.message(), "ok");
        EXPECT_TRUE(run.targetExists());
    }
    {
        Attempt run(faultBase("cut=10"), item);
        // A body cut after ten bytes fails with text that contains the phrase the test service
        // exports for a cut-short transfer.
        EXPECT_NE(run.message().find(kt::testing::cutShortSays), std::string::npos) << run.message();
    }
}

TEST(Download, StatusOtherThan200) {
    KT_REQUIRE_TEST_SERVICE();
    Item item = demoItem();
    {
        Attempt run(faultBase("redirect"), item);
        // Redirects are not followed: the status is reported and no file remains.
        EXPECT_EQ(run.message(), "Download: HTTP 302");
        EXPECT_FALSE(run.targetExists());
    }
    {
        Attempt run(faultBase("status=500"), item);
        EXPECT_EQ(run.message(), "Download: HTTP 500");
    }
    // A package path the service does not know gives 404 and leaves no file behind.
    item.Download = "files/no-such-package.zip";
    Attempt run(testService().base, item);
    EXPECT_EQ(run.message(), "Download: HTTP 404");
    EXPECT_FALSE(run.targetExists());
}

TEST(Download, OnlyTheServiceOriginIsAsked) {
    // Refused before any request: the dead address would otherwise give a connection error.
    const std::string base = std::string("https://") + kt::testing::deadAddress + "/";
    // Size and digest get well-formed values so that only the address differs between the rows.
    Item item;
    item.Size = 1;
    item.SHA = std::string(64, 'a');
    // Another host, plain http, another port, a user name in the address and a scheme-relative
    // reference are all refused with the same message.
    for (const std::string& reference : {"https://elsewhere.example/files/a.zip", "http://127.0.0.1:1/files/a.zip",
                                         "https://127.0.0.1:2/files/a.zip", "https://user@127.0.0.1:1/a.zip",
                                         "//elsewhere.example/a.zip"}) {
        SCOPED_TRACE(reference);
        item.Download = reference;
        Attempt run(base, item);
        EXPECT_EQ(run.message(), "Download außerhalb des Velquor-Servers verweigert.");
        EXPECT_FALSE(run.targetExists());
    }
}

TEST(Download, RelativeAndAbsoluteAddressesBelowTheService) {
    KT_REQUIRE_TEST_SERVICE();
    Item item = demoItem();
    // A full address below the service base is accepted just like the relative one from the
    // catalog.
    item.Download = testService().base + item.Download;
    Attempt absolute(testService().base, item);
    EXPECT_EQ(absolute.message(), "ok");
}

TEST(Download, ExistingTargetIsNeverOpened) {
    KT_REQUIRE_TEST_SERVICE();
    const Item item = demoItem();
    {
        test::TempFolder root;
        // An empty file already at the target makes download fail with an error that starts
        // "create <target>: ". The file stays empty, so it was neither truncated nor written.
        test::writeFile(root.file("package.zip"), "");
        auto result = download(testService().base, root.file("package.zip"), item);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message.rfind("create " + root.file("package.zip") + ": ", 0), 0u)
            << result.error().message;
        EXPECT_EQ(test::readFile(root.file("package.zip")), "");
    }
    {
        test::TempFolder root;
        // A folder at the target is refused in the same way.
        ASSERT_TRUE(fs::createFolder(root.file("package.zip")).has_value());
        auto result = download(testService().base, root.file("package.zip"), item);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message.rfind("create ", 0), 0u) << result.error().message;
    }
}

}  // namespace
}  // namespace kt::package
