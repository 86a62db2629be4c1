// The calls to the Velquor API: the subscription list and the catalog, and a subscription
// change. Each judges the answer strictly and gives either a result or one error.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/records/records.h"

namespace kt::service {

inline constexpr std::size_t listLimit = 8388608;        // 8 MiB of decoded answer
inline constexpr std::size_t confirmationLimit = 4096;   // where the confirmation must be complete

// `kind` is "subscriptions" or "catalog". The items come in the service's order.
[[nodiscard]] Result<std::vector<Item>> fetchList(std::string_view base, std::string_view key, std::string_view kind);

// The player's subscriptions.
[[nodiscard]] Result<std::vector<Item>> fetch(std::string_view base, std::string_view key);

// Subscribes (`active`) or unsubscribes the mod `id`; no error means the service confirmed it.
[[nodiscard]] Status changeSubscription(std::string_view base, std::string_view key, std::string_view id, bool active);

}  // namespace kt::service
