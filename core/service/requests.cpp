/*
 * Makes the service calls. Each one resolves a fixed query against the stored base with endpoint,
 * sends one request with a Bearer key under its own time-out, and checks the status before reading
 * the body. The list answer is read up to listLimit and decoded with decodeReply. A subscription
 * change counts only when a confirmation object within the first 4096 bytes holds "ok": true.
 */
#include "core/service/requests.h"

#include <chrono>
#include <span>
#include <string>

#include "core/base/http.h"
#include "core/records/json_fields.h"
#include "core/records/patterns.h"
#include "core/service/address.h"

namespace kt::service {
namespace {

using namespace std::chrono_literals;

constexpr auto listTimeout = 60s;
constexpr auto subscriptionTimeout = 30s;

// The service's confirmation of a subscription change.
struct Confirmation {
    bool OK = false;
};

// The key is matched through findField, so "ok" or "OK" fills OK. A missing or null "ok" leaves it
// false.
constexpr json::Field<Confirmation> confirmationFields[] = {
    {"ok", &Confirmation::OK},
};

std::string bearer(std::string_view key) { return "Bearer " + std::string(key); }

bool confirmed(std::string_view answer) {
    // Only the first JSON value counts, so bytes after a complete object are ignored. A non-object
    // or a non-boolean "ok" makes decodeObject fail, and the change then counts as unconfirmed.
    auto value = json::parseFirstValue(answer);
    if (!value) return false;
    Confirmation confirmation;
    if (!json::decodeObject<Confirmation>(*value, confirmation, confirmationFields)) return false;
    return confirmation.OK;
}

// What arrived of the first 4096 bytes. A read that breaks off ends the text: a value that was
// already complete still counts, anything else fails to decode.
std::string readConfirmation(http::Response& response) {
    std::string answer(confirmationLimit, '\0');
    std::size_t filled = 0;
    while (filled < answer.size()) {
        auto got = http::read(response, std::span(answer.data() + filled, answer.size() - filled));
        // A read error ends the text just like the end of the stream, and the bytes already read
        // are kept.
        if (!got || *got == 0) break;
        filled += *got;
    }
    answer.resize(filled);
    return answer;
}

}  // namespace

Result<std::vector<Item>> fetchList(std::string_view base, std::string_view key, std::string_view kind) {
    // Only these two fixed words ever reach the query text.
    if (kind != "subscriptions" && kind != "catalog") return fail("Ungültiger API-Aufruf");
    KT_ASSIGN_OR_RETURN(Url target, endpoint(base, "index.php?api=" + std::string(kind)));

    http::Request request = newRequest(client(listTimeout), "GET", target);
    request.headers = {{"Authorization", bearer(key)}, {"Accept", "application/json"}};
    KT_ASSIGN_OR_RETURN(http::Response response, http::send(request));

    if (response.status == 401) {
        return fail("API-Schlüssel ungültig (HTTP 401). Im Web-Konto neuen Schlüssel erstellen.");
    }
    if (response.status != 200) return fail(errorf("API: HTTP %d", response.status));

    // Asking for one byte more than the limit reveals an oversized answer: a body of exactly
    // 8388608 bytes passes, while one of 8388609 is refused.
    KT_ASSIGN_OR_RETURN(std::string body, http::readAtMost(response, listLimit + 1));
    if (body.size() > listLimit) return fail("API-Antwort zu groß");

    auto reply = json::decodeReply(body);
    if (!reply) return fail(errorf("API liefert kein gültiges JSON: %w", reply.error()));
    // A missing Schema stays 0 and is refused like any version other than 1.
    if (reply->Schema != 1) return fail("Unbekannte API-Version");
    return std::move(reply->Mods);
}

Result<std::vector<Item>> fetch(std::string_view base, std::string_view key) {
    return fetchList(base, key, "subscriptions");
}

Status changeSubscription(std::string_view base, std::string_view key, std::string_view id, bool active) {
    // The id is checked before any request is made, so an invalid id never causes a network call.
    if (!matches(idPattern(), id)) return fail("Ungültige Mod-ID");
    KT_ASSIGN_OR_RETURN(Url target, endpoint(base, "index.php?api=subscription"));

    // The identity holds only hexadecimal digits, so nothing in it needs escaping.
    std::string body = R"({"active":)" + std::string(active ? "true" : "false") + R"(,"id":")" + std::string(id) + R"("})";
    http::Request request = newRequest(client(subscriptionTimeout), "POST", target);
    request.headers = {{"Authorization", bearer(key)}, {"Content-Type", "application/json"}};
    request.body = std::move(body);
    KT_ASSIGN_OR_RETURN(http::Response response, http::send(request));

    if (response.status != 200) return fail(errorf("Abonnement: HTTP %d", response.status));
    if (!confirmed(readConfirmation(response))) return fail("Abonnement nicht bestätigt");
    return {};
}

}  // namespace kt::service
