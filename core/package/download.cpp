#include "core/package/download.h"

#include <array>
#include <chrono>
#include <cstdint>

#include "core/base/fs.h"
#include "core/base/http.h"
#include "core/base/sha256.h"
#include "core/service/address.h"

namespace kt::package {
namespace {

constexpr std::int64_t maxPackageSize = 2147483648;  // 2 GiB
constexpr std::chrono::seconds downloadTimeout{1800};

}  // namespace

Status download(const std::string& base, const std::string& target, Item item) {
    KT_ASSIGN_OR_RETURN(service::Url address, service::endpoint(base, item.Download));
    // No header of the program's own: a package is fetched without the API key.
    const http::Request request = service::newRequest(service::client(downloadTimeout), "GET", address);
    KT_ASSIGN_OR_RETURN(http::Response response, http::send(request));
    if (response.status != 200) return fail(errorf("Download: HTTP %d", response.status));
    if (response.contentLength && *response.contentLength > maxPackageSize) return fail("Download zu groß");

    KT_ASSIGN_OR_RETURN(Sha256 hash, sha256Begin());
    KT_ASSIGN_OR_RETURN(fs::File file, fs::createExclusive(target));

    // Every chunk goes to the file and into the digest in the same pass; the file is never read
    // back. One byte beyond the limit is enough to tell a body that is too long.
    constexpr std::int64_t readLimit = maxPackageSize + 1;
    std::int64_t copied = 0;
    Status copy;
    std::array<char, 65536> buffer;
    while (copied < readLimit) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(buffer.size(), readLimit - copied));
        auto got = http::read(response, std::span<char>(buffer.data(), want));
        if (!got) {
            copy = fail(std::move(got.error()));
            break;
        }
        if (*got == 0) break;
        const std::string_view chunk(buffer.data(), *got);
        copy = fs::write(file, chunk);
        if (copy) copy = sha256Update(hash, chunk);
        if (!copy) break;
        copied += static_cast<std::int64_t>(*got);
    }
    Status closed = fs::close(file);
    if (!copy) return copy;
    if (!closed) return closed;

    if (copied != item.Size || copied > maxPackageSize) return fail("Downloadgröße stimmt nicht");
    KT_ASSIGN_OR_RETURN(Sha256Digest digest, sha256End(hash));
    if (!constantTimeEqual(hexLower(digest), item.SHA)) return fail("SHA256 stimmt nicht");
    return {};
}

}  // namespace kt::package
