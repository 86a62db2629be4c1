#include "core/base/http.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "core/base/handle.h"
#include "core/base/http_trust.h"
#include "core/base/unicode.h"

namespace kt::http {
namespace {

// Bytes the transfer may hold ahead of the reader before it is paused; one write of curl (at
// most CURL_MAX_WRITE_SIZE) can come on top.
constexpr std::size_t bufferLimit = 256 * 1024;

using Easy = UniquePtr<CURL, curl_easy_cleanup>;
using Multi = UniquePtr<CURLM, curl_multi_cleanup>;
using Share = UniquePtr<CURLSH, curl_share_cleanup>;
using HeaderList = UniquePtr<curl_slist, curl_slist_free_all>;

// An easy handle added to a multi handle. It must be removed before either is cleaned up:
// curl_easy_cleanup on a handle still in a transfer would leave its half-read connection in
// the cache for the next request.
struct Attached {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    friend bool operator==(const Attached&, const Attached&) = default;
};

struct AttachedTraits {
    using Type = Attached;
    static constexpr Attached invalid() noexcept { return {}; }
    static void close(Attached attached) noexcept { curl_multi_remove_handle(attached.multi, attached.easy); }
};

// What every transfer of the process shares: the connection cache, DNS answers and TLS
// sessions, each kind behind its own lock.
struct Shared {
    Status initialised;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    Share share;
    std::mutex testCaLock;
    std::string testCa;
};

void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void unlockShared(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

Status makeShare(Shared& shared) {
    shared.share.reset(curl_share_init());
    if (!shared.share) return fail("curl_share_init failed");
    CURLSH* share = shared.share.get();
    CURLSHcode code = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShared);
    if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShared);
    if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_USERDATA, &shared);
    for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (code == CURLSHE_OK) code = curl_share_setopt(share, CURLSHOPT_SHARE, data);
    }
    if (code != CURLSHE_OK) return fail(curl_share_strerror(code));
    return {};
}

// Set up once, thread-safely, on first use; curl_global_init runs here and nowhere else. The
// shared state is made after curl_global_init so that it is torn down at exit before the TLS
// library that curl_global_init set up (exit handlers run in reverse order).
Shared& shared() {
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_ALL);
    static Shared instance;
    static const bool ready = [] {
        instance.initialised = globalInit == CURLE_OK ? makeShare(instance) : fail(curl_easy_strerror(globalInit));
        return true;
    }();
    (void)ready;
    return instance;
}

std::string testCaFile() {
    Shared& s = shared();
    std::lock_guard lock(s.testCaLock);
    return s.testCa;
}

// The first non-empty of the two spellings, upper case first.
std::string environment(const char* upper, const char* lower) {
    for (const char* name : {upper, lower}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && uni::equalFold(text.substr(0, prefix.size()), prefix);
}

bool headerTextSafe(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Status checkHeaders(const Request& request) {
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || name.find(':') != std::string::npos || !headerTextSafe(name) ||
            !headerTextSafe(value)) {
            return fail(errorf("http: invalid header field \"%s\"", name));
        }
    }
    if (!headerTextSafe(request.method) || request.method.empty()) {
        return fail(errorf("http: invalid method \"%s\"", request.method));
    }
    return {};
}

}  // namespace

// The transfer in flight. Callbacks point at it, so it lives behind the response's shared
// pointer and never moves. Members are destroyed bottom-up: the transfer is detached first
// (closing a connection left in the middle of an answer), then the handles, then what the
// transfer read from.
struct Exchange {
    std::array<char, CURL_ERROR_SIZE> errorText{};
    std::string body;
    HeaderList headerList;

    std::string received;       // decoded body bytes not yet handed to the reader
    std::size_t receivedRead = 0;
    bool paused = false;
    bool headersDone = false;
    bool contentCoded = false;  // the answer names a content coding that curl undoes
    bool finished = false;
    CURLcode result = CURLE_OK;

    Multi multi;
    Easy easy;
    UniqueHandle<AttachedTraits> attached;

    [[nodiscard]] std::size_t pending() const { return received.size() - receivedRead; }
};

namespace {

Error curlError(const Exchange& exchange, CURLcode code) {
    const char* text = exchange.errorText.data();
    if (*text != '\0') return Error{text, nullptr};
    return Error{curl_easy_strerror(code), nullptr};
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    if (exchange.pending() >= bufferLimit) {
        exchange.paused = true;
        return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and hands them over again later
    }
    if (exchange.receivedRead > 0) {
        exchange.received.erase(0, exchange.receivedRead);
        exchange.receivedRead = 0;
    }
    exchange.received.append(data, length);
    return length;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (startsWithIgnoringCase(line, "HTTP/")) {
        exchange.contentCoded = false;  // an interim answer's headers do not count
    } else if (startsWithIgnoringCase(line, "content-encoding:")) {
        const std::string_view coding = uni::trimSpace(line.substr(std::strlen("content-encoding:")));
        exchange.contentCoded = !coding.empty() && !startsWithIgnoringCase(coding, "identity");
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(exchange.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) exchange.headersDone = true;  // 1xx answers are followed by the real one
    }
    return length;
}

// Lets curl work until `done` holds or the transfer ends.
template <class Done>
Status pump(Exchange& exchange, Done done) {
    while (!done() && !exchange.finished) {
        int running = 0;
        CURLMcode code = curl_multi_perform(exchange.multi.get(), &running);
        if (code != CURLM_OK) return fail(curl_multi_strerror(code));
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(exchange.multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE) {
                exchange.finished = true;
                exchange.result = message->data.result;
            }
        }
        if (done() || exchange.finished) break;
        code = curl_multi_poll(exchange.multi.get(), nullptr, 0, 1000, nullptr);
        if (code != CURLM_OK) return fail(curl_multi_strerror(code));
    }
    return {};
}

// No redirect is ever followed: a 3xx answer reaches the caller like any other answer.
CURLcode refuseRedirect(CURL* easy) {
    CURLcode code = curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    return code;
}

Status configure(Exchange& exchange, const Request& request, Shared& shared) {
    CURL* easy = exchange.easy.get();
    const long timeoutMs = static_cast<long>(std::max<std::int64_t>(1, request.timeout.count()));
    const std::string proxy = environment("HTTPS_PROXY", "https_proxy");
    const std::string noProxy = environment("NO_PROXY", "no_proxy");

    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, exchange.errorText.data());
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SHARE, shared.share.get());
    set(CURLOPT_TIMEOUT_MS, timeoutMs);
    set(CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Always set, even empty, so curl never looks at ALL_PROXY or any other variable itself.
    set(CURLOPT_PROXY, proxy.c_str());
    set(CURLOPT_NOPROXY, noProxy.c_str());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_ACCEPT_ENCODING, "gzip");
    set(CURLOPT_WRITEFUNCTION, onBody);
    set(CURLOPT_WRITEDATA, &exchange);
    set(CURLOPT_HEADERFUNCTION, onHeader);
    set(CURLOPT_HEADERDATA, &exchange);
    if (code == CURLE_OK) code = refuseRedirect(easy);

    if (request.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        set(CURLOPT_POST, 1L);
    } else {
        set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        exchange.body = *request.body;
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()));
        set(CURLOPT_POSTFIELDS, exchange.body.data());
    }
    if (code != CURLE_OK) return fail(curlError(exchange, code));

    std::vector<std::string> lines;
    bool acceptGiven = false;
    for (const auto& [name, value] : request.headers) {
        lines.push_back(name + ": " + value);
        acceptGiven = acceptGiven || (name.size() == 6 && startsWithIgnoringCase(name, "accept"));
    }
    if (!acceptGiven) lines.emplace_back("Accept:");  // curl would send "Accept: */*" on its own
    for (const std::string& line : lines) {
        curl_slist* extended = curl_slist_append(exchange.headerList.get(), line.c_str());
        if (extended == nullptr) return fail("http: out of memory for the request headers");
        (void)exchange.headerList.release();
        exchange.headerList.reset(extended);
    }
    if (exchange.headerList) set(CURLOPT_HTTPHEADER, exchange.headerList.get());
    if (code != CURLE_OK) return fail(curlError(exchange, code));

    return useTrustStore(easy, testCaFile());
}

}  // namespace

Result<Response> send(const Request& request) {
    KT_RETURN_IF_ERROR(checkHeaders(request));
    Shared& common = shared();
    if (!common.initialised) return fail(common.initialised.error());

    auto exchange = std::make_shared<Exchange>();
    exchange->multi.reset(curl_multi_init());
    exchange->easy.reset(curl_easy_init());
    if (!exchange->multi || !exchange->easy) return fail("http: curl could not start a transfer");
    KT_RETURN_IF_ERROR(configure(*exchange, request, common));

    if (CURLMcode code = curl_multi_add_handle(exchange->multi.get(), exchange->easy.get()); code != CURLM_OK) {
        return fail(curl_multi_strerror(code));
    }
    exchange->attached.reset(Attached{exchange->multi.get(), exchange->easy.get()});
    KT_RETURN_IF_ERROR(pump(*exchange, [&] { return exchange->headersDone; }));
    // Once the headers are in, a failure later in the transfer belongs to reading the body.
    if (!exchange->headersDone) {
        if (exchange->result != CURLE_OK) return fail(curlError(*exchange, exchange->result));
        return fail("http: the server sent no answer");
    }

    Response response;
    long status = 0;
    curl_easy_getinfo(exchange->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    curl_off_t length = -1;
    curl_easy_getinfo(exchange->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && !exchange->contentCoded) response.contentLength = static_cast<std::int64_t>(length);
    response.exchange = std::move(exchange);
    return response;
}

Result<std::size_t> read(Response& response, std::span<char> buffer) {
    if (!response.exchange) return fail("http: the answer has no body to read");
    Exchange& exchange = *response.exchange;
    while (exchange.pending() == 0) {
        if (exchange.finished) {
            if (exchange.result != CURLE_OK) return fail(curlError(exchange, exchange.result));
            return std::size_t{0};
        }
        if (exchange.paused) {
            exchange.paused = false;
            if (CURLcode code = curl_easy_pause(exchange.easy.get(), CURLPAUSE_CONT); code != CURLE_OK) {
                return fail(curlError(exchange, code));
            }
        }
        KT_RETURN_IF_ERROR(pump(exchange, [&] { return exchange.pending() > 0; }));
    }
    const std::size_t count = std::min(buffer.size(), exchange.pending());
    std::memcpy(buffer.data(), exchange.received.data() + exchange.receivedRead, count);
    exchange.receivedRead += count;
    return count;
}

Result<std::string> readAtMost(Response& response, std::size_t maxBytes) {
    std::string out;
    std::array<char, 64 * 1024> chunk;
    while (out.size() < maxBytes) {
        const std::size_t want = std::min(chunk.size(), maxBytes - out.size());
        KT_ASSIGN_OR_RETURN(std::size_t got, read(response, std::span(chunk.data(), want)));
        if (got == 0) break;
        out.append(chunk.data(), got);
    }
    return out;
}

void trustOnlyForTesting(std::string pemFile) {
    Shared& s = shared();
    std::lock_guard lock(s.testCaLock);
    s.testCa = std::move(pemFile);
}

}  // namespace kt::http
