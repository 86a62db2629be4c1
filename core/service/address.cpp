#include "core/service/address.h"

#include <exception>

// Boost.URL is used header-only; this is the one source that compiles its library part.
#include <boost/url/src.hpp>

#include "core/base/unicode.h"

namespace kt::service {
namespace {

namespace urls = boost::urls;

Error parseError(std::string_view text, const boost::system::error_code& code) {
    return errorf("parse \"%s\": %s", text, code.message());
}

bool isHttps(const UrlView& url) { return url.has_scheme() && url.scheme_id() == urls::scheme::https; }

// "scheme:rest" without "//": the rest is no path below a host but an opaque text.
bool hasOpaquePart(const UrlView& url) {
    const auto path = url.encoded_path();
    return url.has_scheme() && !url.has_authority() && !path.empty() && path.front() != '/';
}

}  // namespace

Result<std::string> normalizeBase(std::string_view address) {
    try {
        auto parsed = urls::parse_uri(uni::trimSpace(address));
        if (!parsed) return fail(std::string(invalidAddressMessage));
        const urls::url_view& url = *parsed;
        const bool acceptable = isHttps(url) && url.has_authority() && !url.host_address().empty() &&
                                !url.has_userinfo() && !url.has_query() &&
                                !(url.has_fragment() && !url.fragment().empty()) && !hasOpaquePart(url);
        if (!acceptable) return fail(std::string(invalidAddressMessage));

        std::string path = url.path();
        while (!path.empty() && path.back() == '/') path.pop_back();
        path.push_back('/');

        Url normal;
        normal.set_scheme_id(urls::scheme::https);
        normal.set_encoded_authority(url.encoded_host_and_port());
        normal.set_path(path);
        return std::string(normal.buffer());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

bool sameOrigin(const UrlView& base, const UrlView& candidate) {
    try {
        return isHttps(base) && isHttps(candidate) &&
               uni::equalFold(base.host_address(), candidate.host_address()) &&
               portOf(base) == portOf(candidate) && !candidate.has_userinfo() && !hasOpaquePart(candidate);
    } catch (const std::exception&) {
        return false;
    }
}

std::string portOf(const UrlView& url) {
    const auto port = url.port();
    if (port.empty()) return std::string(defaultPort);
    return std::string(port);
}

Result<Url> endpoint(std::string_view base, std::string_view reference) {
    try {
        auto baseUrl = urls::parse_uri(base);
        if (!baseUrl) return fail(parseError(base, baseUrl.error()));
        auto referenceUrl = urls::parse_uri_reference(reference);
        if (!referenceUrl) return fail(parseError(reference, referenceUrl.error()));
        Url target;
        if (auto resolved = urls::resolve(*baseUrl, *referenceUrl, target); !resolved) {
            return fail(parseError(reference, resolved.error()));
        }
        if (!sameOrigin(*baseUrl, target)) return fail(std::string(outsideOriginMessage));
        return target;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Client client(std::chrono::milliseconds timeout) { return Client{timeout}; }

http::Request newRequest(const Client& client, std::string method, const Url& target) {
    Url sent = target;
    sent.remove_fragment();  // a fragment names a place in the answer and is never sent
    http::Request request;
    request.method = std::move(method);
    request.url = std::string(sent.buffer());
    request.timeout = client.timeout;
    return request;
}

}  // namespace kt::service
