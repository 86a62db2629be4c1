// SHA-256 on Windows' CNG (BCrypt).
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "core/base/sha256.h"

namespace kt {
namespace {

// Traits for UniqueHandle: a null handle means there is nothing to release, and close hands the
// algorithm provider back to CNG.
struct AlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type handle) noexcept { BCryptCloseAlgorithmProvider(handle, 0); }
};

struct HashTraits {
    using Type = BCRYPT_HASH_HANDLE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type handle) noexcept { BCryptDestroyHash(handle); }
};

// Formats the NTSTATUS as eight upper-case hex digits, so a status of 5 prints as 0x00000005
// beside the name of the failing call.
Error bcryptError(std::string_view call, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return errorf("sha256: %s failed with status %s", call, std::string_view(code));
}

}  // namespace

// Heap state owned by Sha256::state and freed by releaseSha256State.
struct Sha256State {
    // Declared first so that it is released last: the hash belongs to the provider.
    UniqueHandle<AlgorithmTraits> algorithm;
    UniqueHandle<HashTraits> hash;
};

void releaseSha256State(Sha256State* state) noexcept { delete state; }

Result<Sha256> sha256Begin() {
    Sha256 hash;
    // The state is attached before any CNG call, so an early failure return still releases
    // whatever handle was already stored.
    hash.state.reset(new Sha256State{});
    Sha256State& state = *hash.state.get();
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) return fail(bcryptError("BCryptOpenAlgorithmProvider", status));
    state.algorithm.reset(algorithm);
    BCRYPT_HASH_HANDLE handle = nullptr;
    // Null and zero for the hash object buffer let CNG allocate it itself, and no secret is
    // passed, so this is a plain, unkeyed hash.
    status = BCryptCreateHash(state.algorithm.get(), &handle, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) return fail(bcryptError("BCryptCreateHash", status));
    state.hash.reset(handle);
    return hash;
}

Status sha256Update(Sha256& hash, std::string_view data) {
    // The state is null once sha256End has moved it out, so updates after the end are refused.
    if (!hash.state) return fail("sha256: the hash has ended");
    while (!data.empty()) {
        // BCryptHashData takes a ULONG length, so input is fed in pieces of at most 1 << 30 bytes;
        // a 3 GiB view takes three calls.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
        // BCryptHashData only reads the input; its parameter lacks const.
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
        const NTSTATUS status = BCryptHashData(hash.state.get()->hash.get(), bytes, chunk, 0);
        if (!BCRYPT_SUCCESS(status)) return fail(bcryptError("BCryptHashData", status));
        data.remove_prefix(chunk);
    }
    return {};
}

Result<Sha256Digest> sha256End(Sha256& hash) {
    if (!hash.state) return fail("sha256: the hash has ended");
    // Moving the state into a local ends the caller's hash whether or not finishing succeeds, and
    // the handles are released on return.
    Sha256 ended = std::move(hash);
    Sha256Digest digest{};
    const NTSTATUS status =
        BCryptFinishHash(ended.state.get()->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) return fail(bcryptError("BCryptFinishHash", status));
    return digest;
}

}  // namespace kt
