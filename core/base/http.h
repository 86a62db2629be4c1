// The HTTP seam: one exchange on libcurl, the body read as a stream that the caller may stop at
// any point. Shared by both platforms; the platform sources pick the certificate store.
//
// Every exchange: one overall time-out (connect, TLS, waiting and reading the whole body); no
// redirect is followed (a redirect is an ordinary answer); the server's certificate and host
// name are verified; a proxy only from HTTPS_PROXY and NO_PROXY (either letter case); gzip
// offered and undone, so every count is of decoded bytes; connections reused between requests
// through one shared cache; curl's own error texts passed up unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace kt::http {

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;  // sent with its length announced
    std::chrono::milliseconds timeout{60000};
};

struct Exchange;  // the transfer in flight

// An answer whose headers have arrived. Dropping it closes the body without reading the rest.
struct Response {
    int status = 0;
    // The length the answer announces for the bytes the caller will read; none when it announces
    // none or when a content coding is undone on the way.
    std::optional<std::int64_t> contentLength;
    std::shared_ptr<Exchange> exchange;
};

// Sends the request and waits for the answer's headers.
[[nodiscard]] Result<Response> send(const Request& request);

// Reads up to `buffer.size()` decoded body bytes; 0 at the end of the body. Fails with curl's
// message when the connection breaks or the overall time-out runs out.
[[nodiscard]] Result<std::size_t> read(Response& response, std::span<char> buffer);

// Reads the body until its end, but never more than `maxBytes` bytes. Callers pass their limit
// plus one to tell "too long" from "exactly the limit".
[[nodiscard]] Result<std::string> readAtMost(Response& response, std::size_t maxBytes);

// Tests only: trust the certificates in `pemFile` (a test CA) instead of the system's roots.
// Verification itself can never be turned off.
void trustOnlyForTesting(std::string pemFile);

}  // namespace kt::http
