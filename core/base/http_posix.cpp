#include <cstdlib>

#include "core/base/http_trust.h"

namespace kt::http {

Status useTrustStore(CURL* easy, const std::string& testCa) {
    std::string bundle = testCa;
    if (bundle.empty()) {
        // The system's roots as OpenSSL finds them, including the standard SSL_CERT_FILE override
        // that every OpenSSL program on this platform honours.
        const char* systemOverride = std::getenv("SSL_CERT_FILE");
        if (systemOverride == nullptr || *systemOverride == '\0') return {};
        bundle = systemOverride;
    }
    CURLcode code = curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.c_str());
    // Without this the system's CA folder would stay trusted beside the chosen bundle.
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    return {};
}

}  // namespace kt::http
