// The pieces the call-wide caches hash texts with: the reader's word loads
// and byte hash, and a final mix that spreads every input bit over the low
// bits a table uses.
#pragma once

#include <cstdint>
#include <string_view>

#include "morvex/json/byte_words.hpp"

namespace morvex::py {

using json::detail::load4;
using json::detail::load8;

inline constexpr std::uint64_t kHashMultiplier = 0x9e3779b97f4a7c15ull;

inline std::uint64_t mix(std::uint64_t value) noexcept {
    value ^= value >> 32;
    value *= 0xd6e8feb86659fd93ull;
    value ^= value >> 32;
    return value;
}

inline std::uint64_t hash_text(std::string_view text) noexcept {
    return mix(json::detail::hash_bytes(text.data(), text.size()));
}

}  // namespace morvex::py
