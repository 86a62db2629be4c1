// The service address: its one normal form, the origin policy that keeps every request on the
// configured server, and the clients that carry each request's time-out.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>
#include <boost/url/url_view_base.hpp>

#include "core/base/error.h"
#include "core/base/http.h"

namespace kt::service {

inline constexpr std::string_view invalidAddressMessage =
    "Eine gültige HTTPS-Adresse ohne Zugangsdaten, Query oder Fragment ist erforderlich.";
inline constexpr std::string_view outsideOriginMessage = "Download außerhalb des Velquor-Servers verweigert.";
inline constexpr std::string_view defaultPort = "443";

using Url = boost::urls::url;
using UrlView = boost::urls::url_view_base;

// "https://" + the host part as typed + the decoded path with exactly one final "/", written
// back in the standard escaped form; refuses anything but a plain HTTPS address with a host.
[[nodiscard]] Result<std::string> normalizeBase(std::string_view address);

// HTTPS both, the same host name ignoring letter case, the same port text; `candidate` without
// user information and without an opaque part.
[[nodiscard]] bool sameOrigin(const UrlView& base, const UrlView& candidate);

// The port as typed, or "443" when the address names none (a lone ":" names none).
[[nodiscard]] std::string portOf(const UrlView& url);

// `reference` resolved against `base` (RFC 3986, 5.2), refused when it leaves base's origin.
[[nodiscard]] Result<Url> endpoint(std::string_view base, std::string_view reference);

// What every request of one kind shares: its overall time-out. No client follows a redirect:
// the HTTP seam hands a redirect answer to the caller like any other answer.
struct Client {
    std::chrono::milliseconds timeout{};
};

[[nodiscard]] Client client(std::chrono::milliseconds timeout);

// A request for `target` (as made by `endpoint`) under the client's time-out.
[[nodiscard]] http::Request newRequest(const Client& client, std::string method, const Url& target);

}  // namespace kt::service
