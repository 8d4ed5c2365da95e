// The pieces the call-wide caches hash texts with: unaligned word loads and
// a final mix that spreads every input bit over the low bits a table uses.
#pragma once

#include <cstdint>
#include <cstring>

namespace morvex::py {

inline constexpr std::uint64_t kHashMultiplier = 0x9e3779b97f4a7c15ull;

inline std::uint64_t load8(const char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

inline std::uint64_t load4(const char* p) noexcept {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

inline std::uint64_t mix(std::uint64_t value) noexcept {
    value ^= value >> 32;
    value *= 0xd6e8feb86659fd93ull;
    value ^= value >> 32;
    return value;
}

}  // namespace morvex::py
