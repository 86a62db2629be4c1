// SHA-256 over a stream: OpenSSL EVP on POSIX, BCrypt on Windows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/handle.h"

namespace kt {

using Sha256Digest = std::array<std::uint8_t, 32>;

struct Sha256State;  // the platform's hash object
void releaseSha256State(Sha256State* state) noexcept;

struct Sha256 {
    UniquePtr<Sha256State, releaseSha256State> state;
};

[[nodiscard]] Result<Sha256> sha256Begin();
[[nodiscard]] Status sha256Update(Sha256& hash, std::string_view data);
// Ends the computation; the hash cannot be updated afterwards.
[[nodiscard]] Result<Sha256Digest> sha256End(Sha256& hash);

// The digest as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string hexLower(const Sha256Digest& digest);

// Equal length and equal bytes; inspects every byte whatever the first difference.
[[nodiscard]] bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace kt
