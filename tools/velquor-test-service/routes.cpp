/*
 * Serves every GET and POST of the test service through one handler that can be made to misbehave
 * per request. A path may begin with /fault/ and a comma list of faults. handle strips that list
 * with parseFaults, answers at once for a malformed list or a redirect, then either fakes a status
 * or lets route pick the API, web page, package, echo or connection answer. List answers may then
 * be padded or extended, and the body may be gzipped. deliver then sends it whole, or through a
 * content provider that can cut, slow, mis-announce or chunk it. The shared `stopping` flag ends
 * slow deliveries at shutdown.
 */
#include "tools/velquor-test-service/routes.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <zlib.h>

namespace velquor {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* jsonType = "application/json; charset=utf-8";  // never re-compressed by httplib
constexpr const char* htmlType = "text/html; charset=utf-8";
// Bytes written per step of a slow answer; answers without slowness go out in pieces of up to 64
// KiB.
constexpr std::size_t slowPiece = 256;

// Set once at shutdown and read by the pauses of slow deliveries on the worker threads.
std::atomic<bool> stopping{false};

// Faults requested by one request's path; an empty optional or false means off. status replaces
// the routed answer, and slowMs pauses before each piece. cut stops sending after that many bytes,
// and announce sets the declared length. size pads list answers to at least that length, and lead
// prefixes API bodies with spaces. schema overrides or removes the list's "schema" field, and body
// replaces API bodies by the decoded hex bytes.
struct Faults {
    std::optional<int> status;
    bool redirect = false;
    bool gzip = false;
    bool chunked = false;
    bool trailing = false;
    std::optional<int> slowMs;
    std::optional<std::uint64_t> cut;
    std::optional<std::uint64_t> announce;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> lead;
    std::optional<std::string> schema;
    std::optional<std::string> body;
};

struct Answer {
    int status = 200;
    std::string type = jsonType;
    std::string body;
    // `list` marks the answers that the size, trailing and schema faults may alter.
    bool list = false;  // a list answer of the API, which size/trailing/schema apply to
};

// True only when the whole text is one number of type N; a sign the type does not allow, trailing
// characters, overflow or an empty text give false.
template <class N>
bool parseNumber(std::string_view text, N& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// Decodes pairs of hex digits of either case, e.g. "4a0a" gives the bytes 0x4a and 0x0a; an odd
// length or a non-hex pair gives nullopt, an empty text an empty string.
std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
        out.push_back(static_cast<char>(value));
    }
    return out;
}

// Splits "/fault/a,b=1/rest" into the faults and "/rest"; an unknown fault is an error text.
std::optional<std::string> parseFaults(std::string& path, Faults& faults) {
    // `path` is rewritten in place to what follows the list, or "/" when nothing does; e.g.
    // "/fault/gzip,slow=50/files/a.zip" leaves "/files/a.zip" and the list "gzip,slow=50".
    constexpr std::string_view prefix = "/fault/";
    if (!path.starts_with(prefix)) return std::nullopt;
    const std::size_t end = path.find('/', prefix.size());
    const std::string list = path.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
    path = end == std::string::npos ? "/" : path.substr(end);
    std::size_t start = 0;
    // `<=` also visits the text after the last comma; empty items, as from "a,,b" or a trailing
    // comma, are skipped.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) continue;
        const std::size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        bool ok = true;
        if (name == "status") {
            int status = 0;
            ok = parseNumber(value, status) && status >= 100 && status <= 999;
            // The value is stored even when invalid, because an invalid one ends parsing with an
            // error text below.
            faults.status = status;
        } else if (name == "redirect") {
            faults.redirect = true;
        } else if (name == "gzip") {
            faults.gzip = true;
        } else if (name == "chunked") {
            faults.chunked = true;
        } else if (name == "trailing") {
            faults.trailing = true;
        } else if (name == "slow") {
            int ms = 0;
            ok = parseNumber(value, ms) && ms >= 0;
            faults.slowMs = ms;
        } else if (name == "cut" || name == "announce" || name == "size" || name == "lead") {
            std::uint64_t number = 0;
            ok = parseNumber(value, number);
            (name == "cut" ? faults.cut : name == "announce" ? faults.announce : name == "size" ? faults.size : faults.lead) = number;
        } else if (name == "schema") {
            long long number = 0;
            // Only "none" or a whole number is accepted; the text is kept and converted again when
            // the list answer is built.
            ok = value == "none" || parseNumber(value, number);
            faults.schema = value;
        } else if (name == "body") {
            faults.body = fromHex(value);
            ok = faults.body.has_value();
        } else {
            ok = false;
        }
        // The first bad item ends parsing, and handle answers 400 without using any fault set
        // before it.
        if (!ok) return "unknown or malformed fault \"" + item + "\"";
    }
    return std::nullopt;
}

// Escapes the five characters that are special in HTML, so catalog fields and titles can go into
// both text and attribute values.
std::string escapeHtml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// `content` must already be HTML; only the title is escaped, and it serves as both page title and
// heading.
std::string page(std::string_view title, std::string_view content) {
    return "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
           "</title></head>\n<body>\n<h1>" + escapeHtml(title) + "</h1>\n" + std::string(content) + "</body></html>\n";
}

Answer jsonAnswer(int status, const json& value) { return Answer{status, jsonType, value.dump(), false}; }

// Exact string match: the header must be "Bearer " followed by the configured key, with no other
// spacing or scheme spelling.
bool authorised(const httplib::Request& request, const Service& service) {
    return request.get_header_value("Authorization") == "Bearer " + service.key;
}

// schema=none removes the field from the list reply; a number replaces it, e.g. schema=7 gives
// "schema":7.
Answer listAnswer(Service& service, bool onlySubscribed, const Faults& faults) {
    json reply = listMods(service.catalog, onlySubscribed);
    if (faults.schema) {
        if (*faults.schema == "none") {
            reply.erase("schema");
        } else {
            reply["schema"] = std::stoll(*faults.schema);
        }
    }
    Answer answer = jsonAnswer(200, reply);
    answer.list = true;
    return answer;
}

// The service is strict about what the client must send, so that a test passing against it
// shows the exact request: a compact {"active":…,"id":…} in that order, as JSON.
Answer changeSubscription(Service& service, const httplib::Request& request) {
    // Parsing without exceptions yields a discarded value for bad JSON, which fails the is_object
    // check and gets a 400.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("active") || !body["active"].is_boolean() || !body.contains("id") ||
        !body["id"].is_string()) {
        return jsonAnswer(400, {{"ok", false}, {"error", "expected {\"active\":bool,\"id\":text}"}});
    }
    // Rebuilds the only accepted form from the parsed values, so any spacing, extra member or
    // other key order makes the raw body differ; e.g. {"id":"x","active":true} is refused.
    const std::string compact = std::string(R"({"active":)") + (body["active"].get<bool>() ? "true" : "false") +
                                R"(,"id":")" + body["id"].get<std::string>() + R"("})";
    if (request.body != compact || request.get_header_value("Content-Type") != "application/json") {
        return jsonAnswer(400, {{"ok", false}, {"error", "expected exactly " + compact + " as application/json"}});
    }
    // An error result becomes 500, and false (no mod with that id) becomes 404.
    auto changed = setSubscribed(service.catalog, body["id"].get<std::string>(), body["active"].get<bool>());
    if (!changed) return jsonAnswer(500, {{"ok", false}, {"error", changed.error().message}});
    if (!*changed) return jsonAnswer(404, {{"ok", false}, {"error", "unknown mod"}});
    return jsonAnswer(200, {{"ok", true}});
}

Answer api(Service& service, const httplib::Request& request, const Faults& faults) {
    // The key is checked before the call is looked at, so even an unknown call without the key
    // gets 401.
    if (!authorised(request, service)) return jsonAnswer(401, {{"error", "API-Schlüssel ungültig"}});
    const std::string call = request.get_param_value("api");
    Answer answer;
    if (request.method == "GET" && (call == "subscriptions" || call == "catalog")) {
        // List calls need an Accept header equal to application/json exactly; this 400 and the 401
        // above skip the body and lead faults.
        if (request.get_header_value("Accept") != "application/json") {
            return jsonAnswer(400, {{"error", "a list request must accept application/json"}});
        }
        answer = listAnswer(service, call == "subscriptions", faults);
    } else if (request.method == "POST" && call == "subscription") {
        answer = changeSubscription(service, request);
    } else {
        answer = jsonAnswer(400, {{"error", "unknown API call"}});
    }
    // body replaces the answer first, then lead inserts spaces in front, e.g. lead=3 turns {} into
    // "   {}".
    if (faults.body) answer.body = *faults.body;
    if (faults.lead) answer.body.insert(0, *faults.lead, ' ');
    return answer;
}

Answer webPage(Service& service, const httplib::Request& request) {
    const std::string name = request.get_param_value("page");
    if (name == "account") {
        return Answer{200, htmlType,
                      page("Velquor-Konto (Test)",
                           "<p>Angemeldet als Testspieler.</p>\n<p>API-Schlüssel: wird beim Start des "
                           "Testdienstes festgelegt.</p>\n"),
                      false};
    }
    if (name == "mod") {
        const Mod* mod = findMod(service.catalog, request.get_param_value("id"));
        if (mod == nullptr) return Answer{404, htmlType, page("Mod nicht gefunden", ""), false};
        std::string content = "<dl>\n";
        // Lists every catalog field of the mod, in catalog order: strings as their text, other
        // JSON values in their dumped form, all escaped.
        for (const auto& [key, value] : mod->fields.items()) {
            content += "<dt>" + escapeHtml(key) + "</dt><dd>" +
                       escapeHtml(value.is_string() ? value.get<std::string>() : value.dump()) + "</dd>\n";
        }
        content += "</dl>\n";
        // A mod without a title is headed by its id.
        return Answer{200, htmlType, page(mod->title.empty() ? mod->id : mod->title, content), false};
    }
    return Answer{404, htmlType, page("Seite nicht gefunden", ""), false};
}

std::optional<Answer> route(Service& service, const httplib::Request& request, const std::string& path,
                            const Faults& faults, const Package** package) {
    // /index.php with neither an api nor a page parameter falls through to nullopt, which handle
    // answers with 404.
    if (path == "/index.php") {
        if (request.has_param("api")) return api(service, request, faults);
        if (request.has_param("page")) return webPage(service, request);
    } else if (path.starts_with("/files/")) {
        // Packages must be fetched without an Authorization header; sending one is answered with
        // 400.
        if (request.has_header("Authorization")) {
            return Answer{400, "text/plain", "packages are fetched without the API key\n", false};
        }
        // 7 is the length of "/files/", so the rest of the path is the package's name.
        const auto found = service.catalog.packages.find(path.substr(7));
        if (found != service.catalog.packages.end()) {
            *package = &found->second;
            // The empty body is a placeholder; handle takes the bytes or file from the package
            // passed back through `package`.
            return Answer{200, "application/zip", {}, false};
        }
    } else if (path == "/echo") {
        json headers = json::object();
        for (const auto& [name, value] : request.headers) headers[name] = value;
        return jsonAnswer(200, {{"method", request.method}, {"headers", headers}, {"body", request.body}});
    } else if (path == "/connection") {
        // Reports the client's address and port, which shows whether successive requests share one
        // connection.
        return Answer{200, "text/plain", request.remote_addr + ":" + std::to_string(request.remote_port), false};
    } else if (path == "/") {
        return Answer{200, htmlType,
                      page("Velquor-Testdienst",
                           "<p><a href=\"index.php?page=account\">Konto</a></p>\n"),
                      false};
    }
    return std::nullopt;
}

std::string gzip(std::string_view data) {
    z_stream stream{};
    // Window bits 15 + 16 select the gzip wrapper instead of zlib's; the output buffer is sized by
    // deflateBound plus a margin so one Z_FINISH call can complete.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Sleeps in small steps so that stopping the service is not held up.
bool pause(int ms, httplib::DataSink& sink) {
    // Sleeps in steps of 20 ms, or of `ms` when that is smaller, and returns false once the
    // service is stopping or the client can no longer be written to, so the caller aborts the
    // answer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping || !sink.is_writable()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
    }
    return true;
}

// Where the bytes of a body come from: memory or a package file.
struct Body {
    // A non-null file means the bytes come from it; otherwise `bytes` holds them. `size` is the
    // full body length either way.
    std::string bytes;
    std::shared_ptr<std::ifstream> file;
    std::uint64_t size = 0;

    std::string piece(std::uint64_t offset, std::size_t length) const {
        // substr clamps at the end of `bytes`, and the file read shrinks the result to what was
        // read, so a short or empty piece means the end of the data.
        if (!file) return bytes.substr(offset, length);
        std::string out(length, '\0');
        // clear resets an end-of-file or fail state left by an earlier read so that seekg works
        // again.
        file->clear();
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(out.data(), static_cast<std::streamsize>(length));
        out.resize(static_cast<std::size_t>(file->gcount()));
        return out;
    }
};

void deliver(httplib::Response& response, Body body, const std::string& type, const Faults& faults) {
    // Without byte-level faults and with an in-memory body, the content is set whole and httplib
    // computes the length.
    const bool plain = !faults.slowMs && !faults.cut && !faults.announce && !faults.chunked && !body.file;
    if (plain) {
        response.set_content(body.bytes, type);
        return;
    }
    // sent is the least of real size, announced size and cut; e.g. size 1000, announce=2000,
    // cut=300 sends 300 bytes under a 2000-byte length.
    const std::uint64_t announced = faults.announce.value_or(body.size);
    const std::uint64_t sent = std::min({body.size, announced, faults.cut.value_or(body.size)});
    const int slowMs = faults.slowMs.value_or(0);
    // Shared so that every copy of the provider lambdas keeps the body and its file stream alive
    // until the answer ends.
    auto source = std::make_shared<Body>(std::move(body));
    auto provide = [source, sent, announced, slowMs](std::uint64_t offset, httplib::DataSink& sink) {
        if (offset >= sent) {
            return sent >= announced;  // false closes the connection before the announced end
        }
        // Slow answers go out in 256-byte pieces with a pause before each, others in pieces of up
        // to 64 KiB, never beyond sent.
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(slowMs > 0 ? slowPiece : 64 * 1024, sent - offset));
        if (slowMs > 0 && !pause(slowMs, sink)) return false;
        const std::string piece = source->piece(offset, length);
        // An empty read, such as from a package file shorter than its recorded size, ends the
        // answer as failed.
        if (piece.empty()) return false;
        return sink.write(piece.data(), piece.size());
    };
    if (faults.chunked) {
        // Chunked answers carry no length, so reaching sent ends the stream with done; announce
        // matters here only by lowering sent.
        response.set_chunked_content_provider(type, [provide, sent](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= sent) {
                sink.done();
                return true;
            }
            return provide(offset, sink);
        });
    } else {
        // The declared length is the announced size, so a cut or a larger announce leaves the
        // client short of the promised bytes.
        response.set_content_provider(static_cast<std::size_t>(announced), type,
                                      [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          return provide(offset, sink);
                                      });
    }
}

void handle(Service& service, const httplib::Request& request, httplib::Response& response) {
    // A copy, because parseFaults rewrites it to the path after the fault list.
    std::string path = request.path;
    Faults faults;
    if (auto problem = parseFaults(path, faults)) {
        response.status = 400;
        response.set_content(*problem + "\n", "text/plain");
        return;
    }
    // Redirects to the same path without the fault prefix and keeps the query, so following it
    // repeats the request without faults.
    if (faults.redirect) {
        std::string target = path;
        if (const auto query = request.target.find('?'); query != std::string::npos) target += request.target.substr(query);
        response.status = 302;
        response.set_header("Location", target);
        response.set_content("redirected\n", "text/plain");
        return;
    }
    const Package* package = nullptr;
    std::optional<Answer> answer;
    // A fault status answers every path, even an unknown one, with a fixed JSON error and skips
    // routing.
    if (faults.status) {
        answer = jsonAnswer(*faults.status, {{"error", "fault"}});
    } else {
        answer = route(service, request, path, faults, &package);
    }
    if (!answer) {
        response.status = 404;
        response.set_content("not found\n", "text/plain");
        return;
    }
    // Only list answers change: size=5000 pads a shorter body with spaces to 5000 bytes, and
    // trailing appends text after the JSON.
    if (answer->list) {
        if (faults.size && answer->body.size() < *faults.size) answer->body.resize(*faults.size, ' ');
        if (faults.trailing) answer->body += "\nnot part of the document";
    }
    response.status = answer->status;
    Body body;
    // A package with a file and no in-memory bytes is streamed; the stream is opened here so an
    // unreadable file gives a 500 before any content is set.
    if (package != nullptr && package->bytes.empty() && !package->file.empty()) {
        auto file = std::make_shared<std::ifstream>(package->file, std::ios::binary);
        if (!*file) {
            response.status = 500;
            response.set_content("package file unreadable\n", "text/plain");
            return;
        }
        body.file = std::move(file);
        body.size = package->size;
    } else {
        body.bytes = package != nullptr ? package->bytes : answer->body;
        body.size = body.bytes.size();
    }
    if (faults.gzip) {
        // gzip needs the whole body in memory, so a file body is read completely first, and the
        // compressed bytes go on as an in-memory body.
        if (body.file) body.bytes = body.piece(0, static_cast<std::size_t>(body.size));
        body.file.reset();
        body.bytes = gzip(body.bytes);
        body.size = body.bytes.size();
        response.set_header("Content-Encoding", "gzip");
    }
    deliver(response, std::move(body), answer->type, faults);
}

}  // namespace

// Every GET and POST path goes to handle, and `service` is captured by reference, so it must
// outlive the server.
void installRoutes(httplib::Server& server, Service& service) {
    auto handler = [&service](const httplib::Request& request, httplib::Response& response) {
        handle(service, request, response);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    // Logs each request to stderr once it has its response: client address and port, method,
    // target and status.
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::fprintf(stderr, "%s:%d %s %s -> %d\n", request.remote_addr.c_str(), request.remote_port,
                     request.method.c_str(), request.target.c_str(), response.status);
    });
}

// Only sets the flag; each pause sees it within one sleep step.
void stopSlowAnswers() { stopping = true; }

}  // namespace velquor
