/*
 * Checks and builds service addresses with Boost.URL. normalizeBase turns a typed address into the
 * stored base, endpoint resolves a reference against that base and refuses any result outside its
 * origin, and newRequest turns the result into an HTTP request. Every parse goes through
 * parseChecked. A url_view only points into the parsed text, so that text must outlive it.
 */
#include "core/service/address.h"

#include <exception>
#include <vector>

// Boost.URL is used header-only; this is the one source that compiles its library part.
#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/src.hpp>

#include "core/base/unicode.h"

namespace kt::service {
namespace {

namespace urls = boost::urls;

// These characters stay unescaped when the path is written again: those allowed in a segment plus
// "/". So "/my mods/" becomes "/my%20mods/" with its slashes kept.
constexpr auto pathChars = urls::pchars + '/';

Error parseError(std::string_view text, std::string_view reason) { return errorf("parse \"%s\": %s", text, reason); }

// Boost.URL 1.81 takes "https://host:port/" as host "host", an empty port and the path "port/";
// RFC 3986 allows a path right after an authority only when it begins with "/".
Status checkPathAfterAuthority(const UrlView& url, std::string_view text) {
    const auto path = url.encoded_path();
    if (url.has_authority() && !path.empty() && path.front() != '/') return fail(parseError(text, "invalid port"));
    return {};
}

template <class Parse>
Result<urls::url_view> parseChecked(std::string_view text, Parse parse) {
    auto url = parse(text);
    if (!url) return fail(parseError(text, url.error().message()));
    KT_RETURN_IF_ERROR(checkPathAfterAuthority(*url, text));
    return *url;
}

Result<urls::url_view> parseAddress(std::string_view text) {
    return parseChecked(text, [](std::string_view t) { return urls::parse_uri(t); });
}

Result<urls::url_view> parseReference(std::string_view text) {
    return parseChecked(text, [](std::string_view t) { return urls::parse_uri_reference(t); });
}

bool isHttps(const UrlView& url) { return url.has_scheme() && url.scheme_id() == urls::scheme::https; }

// "scheme:rest" without "//": the rest is no path below a host but an opaque text.
bool hasOpaquePart(const UrlView& url) {
    const auto path = url.encoded_path();
    // "https:example.com" has a scheme, no authority and a path without a leading "/", so it is
    // opaque. "https:/x" is not.
    return url.has_scheme() && !url.has_authority() && !path.empty() && path.front() != '/';
}

// RFC 3986, 5.2.4, on a path that begins with "/". Boost.URL 1.81 keeps ".." segments that
// would climb above the root ("/../g"); the RFC drops them.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string_view> kept;
    bool endsInFolder = false;
    // Starting at index 1 skips the leading "/". Looping while start <= size makes a trailing "/"
    // yield a last empty segment, so "/a/" stays "/a/".
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (segment == ".") {
            endsInFolder = last;
        } else if (segment == "..") {
            // At the root there is nothing to drop, so "/../g" gives "/g".
            if (!kept.empty()) kept.pop_back();
            endsInFolder = last;
        } else {
            kept.push_back(segment);
            endsInFolder = false;
        }
        start = end + 1;
    }
    std::string out;
    for (std::string_view segment : kept) {
        out += '/';
        out += segment;
    }
    // A final "." or ".." leaves a folder: "/a/b/.." gives "/a/". An empty result becomes the
    // root, as with "/a/..".
    if (endsInFolder || out.empty()) out += '/';
    return out;
}

bool hasDotSegment(std::string_view path) {
    // The empty segment before a leading "/" is checked too. Only an exact "." or ".." counts, so
    // "/a.b/" does not.
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

Result<std::string> normalizeBase(std::string_view address) {
    try {
        auto parsed = parseAddress(uni::trimSpace(address));
        if (!parsed) return fail(std::string(invalidAddressMessage));
        const urls::url_view& url = *parsed;
        const bool acceptable = isHttps(url) && url.has_authority() && !url.host_address().empty() &&
                                !url.has_userinfo() && !url.has_query() &&
                                !(url.has_fragment() && !url.fragment().empty()) && !hasOpaquePart(url);
        if (!acceptable) return fail(std::string(invalidAddressMessage));

        std::string path = url.path();
        while (!path.empty() && path.back() == '/') path.pop_back();
        path.push_back('/');
        return "https://" + std::string(url.encoded_host_and_port()) + urls::encode(path, pathChars);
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
        KT_ASSIGN_OR_RETURN(urls::url_view baseUrl, parseAddress(base));
        KT_ASSIGN_OR_RETURN(urls::url_view referenceUrl, parseReference(reference));
        Url target;
        // The result goes into target, an owning url, so it no longer depends on the base or
        // reference text.
        if (auto resolved = urls::resolve(baseUrl, referenceUrl, target); !resolved) {
            return fail(parseError(reference, resolved.error().message()));
        }
        // Only an address with a host whose path still holds "." or ".." is rebuilt and parsed
        // again.
        if (target.has_authority() && hasDotSegment(target.encoded_path())) {
            std::string text = std::string(target.scheme()) + "://" + std::string(target.encoded_authority()) +
                               removeDotSegments(target.encoded_path());
            if (target.has_query()) text += "?" + std::string(target.encoded_query());
            if (target.has_fragment()) text += "#" + std::string(target.encoded_fragment());
            KT_ASSIGN_OR_RETURN(urls::url_view cleaned, parseAddress(text));
            // cleaned points into the local text, so it is copied into target before text goes out
            // of scope.
            target = Url(cleaned);
        }
        // The origin check runs after dot removal, so it judges the final address.
        if (!sameOrigin(baseUrl, target)) return fail(std::string(outsideOriginMessage));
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
