/*
 * Draws random numbers from one locked, process-wide engine and uses them to claim unused names
 * for new files and folders. The caller's create function decides whether each drawn path was
 * free.
 */
#include "core/base/unique.h"

#include <mutex>
#include <random>

#include "core/base/path.h"

namespace kt {

std::uint32_t randomU32() {
    // One seeded engine per process; the device is only read once, since some platforms make
    // every read a system call.
    static std::mutex lock;
    static std::mt19937 engine = [] {
        std::random_device device;
        // Eight device words go into the seed sequence, so the engine is seeded from more than one
        // 32-bit value.
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937(seed);
    }();
    std::lock_guard guard(lock);
    return static_cast<std::uint32_t>(engine());
}

Result<std::string> claimUniqueName(
    std::string_view folder, std::string_view prefix,
    const std::function<Result<Claim>(const std::string& path)>& tryCreate) {
    constexpr int maxAttempts = 10000;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        std::string name(prefix);
        name += std::to_string(randomU32());
        std::string candidate = path::join({folder, name});
        // An error from tryCreate ends the search at once; only Claim::taken draws again.
        KT_ASSIGN_OR_RETURN(Claim claim, tryCreate(candidate));
        if (claim == Claim::created) return candidate;
    }
    return fail(errorf("%s: no free name after %d attempts", path::join({folder, std::string(prefix) + "*"}),
                       maxAttempts));
}

}  // namespace kt
