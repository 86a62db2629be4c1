// The one thing the HTTP seam does differently per platform: which certificates it trusts.
#pragma once

#include <string>

#include <curl/curl.h>

#include "core/base/error.h"

namespace kt::http {

// Natively the system's CA store through OpenSSL; on Windows Schannel with the Windows trust
// store. A non-empty `testCa` (a PEM file) replaces the system's roots.
[[nodiscard]] Status useTrustStore(CURL* easy, const std::string& testCa);

}  // namespace kt::http
