// SHA-256 on OpenSSL's EVP interface.
#include <openssl/err.h>
#include <openssl/evp.h>

#include "core/base/sha256.h"

namespace kt {

// Owns the EVP context. releaseSha256State deletes the state, and the state's handle then frees
// the context.
struct Sha256State {
    UniquePtr<EVP_MD_CTX, EVP_MD_CTX_free> context;
};

void releaseSha256State(Sha256State* state) noexcept { delete state; }

namespace {

Error opensslError(std::string_view call) {
    char text[256] = "unknown error";
    // ERR_get_error takes the oldest queued error. The rest is cleared so that stale errors do not
    // show up in a later report on this thread.
    if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return errorf("sha256: %s: %s", call, text);
}

}  // namespace

Result<Sha256> sha256Begin() {
    Sha256 hash;
    // The state is owned by the handle before the context is made, so an early failure return
    // frees whatever was built.
    hash.state.reset(new Sha256State{});
    hash.state.get()->context.reset(EVP_MD_CTX_new());
    EVP_MD_CTX* context = hash.state.get()->context.get();
    if (context == nullptr) return fail(opensslError("EVP_MD_CTX_new"));
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) return fail(opensslError("EVP_DigestInit_ex"));
    return hash;
}

Status sha256Update(Sha256& hash, std::string_view data) {
    if (!hash.state) return fail("sha256: the hash has ended");
    if (EVP_DigestUpdate(hash.state.get()->context.get(), data.data(), data.size()) != 1) {
        return fail(opensslError("EVP_DigestUpdate"));
    }
    return {};
}

Result<Sha256Digest> sha256End(Sha256& hash) {
    if (!hash.state) return fail("sha256: the hash has ended");
    // Moving out empties hash.state, so any later update or end fails with "the hash has ended",
    // whether or not finalising succeeds.
    Sha256 ended = std::move(hash);
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ended.state.get()->context.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
        return fail(opensslError("EVP_DigestFinal_ex"));
    }
    return digest;
}

}  // namespace kt
