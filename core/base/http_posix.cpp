#include "core/base/http_trust.h"

namespace kt::http {

Status useTrustStore(CURL* easy, const std::string& testCa) {
    if (testCa.empty()) return {};  // libcurl's built-in CA bundle and path are the system's
    CURLcode code = curl_easy_setopt(easy, CURLOPT_CAINFO, testCa.c_str());
    // Without this the system's CA folder would stay trusted beside the test CA.
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    return {};
}

}  // namespace kt::http
