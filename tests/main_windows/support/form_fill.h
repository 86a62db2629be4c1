// A settings form that passes every check: the service address, a key and a mods folder whose
// `local` parent exists.
#pragma once

#include <string>

namespace kt::testing {

inline constexpr char testKey[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline constexpr char testAddress[] = "https://velquor.example/";

// Creates <folder>\game\local and types the three fields; gives the mods path typed.
std::string fillValidForm(const std::string& folder);

}  // namespace kt::testing
