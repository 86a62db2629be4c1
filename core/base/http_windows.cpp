#include "core/base/http_trust.h"

namespace kt::http {

Status useTrustStore(CURL* easy, const std::string& testCa) {
    // Schannel verifies against the Windows trust store unless a CA file is named.
    if (testCa.empty()) return {};
    CURLcode code = curl_easy_setopt(easy, CURLOPT_CAINFO, testCa.c_str());
    // A test CA publishes no revocation list, so Schannel could never confirm its certificates.
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    return {};
}

}  // namespace kt::http
