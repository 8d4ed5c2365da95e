// Word-at-a-time reading of bytes: unaligned loads in machine byte order and
// the byte hash the reader's tables use (also used by the extension's caches).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvex::json::detail {

inline std::uint64_t load8(const char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}
inline std::uint32_t load4(const char* p) noexcept {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// A hash of n bytes, never 0; each byte counts once.
inline std::uint64_t hash_bytes(const char* p, std::size_t n) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    std::uint64_t hash = (n + 1) * kMultiplier;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) hash = (hash ^ load8(p + i)) * kMultiplier;
    if (i < n) {
        std::uint64_t tail = 0;
        if (n >= 8) {
            tail = load8(p + n - 8);
        } else {
            for (std::size_t k = 0; k < n; ++k) tail |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
        }
        hash = (hash ^ tail) * kMultiplier;
    }
    hash ^= hash >> 32;
    return hash | 1;
}

}  // namespace morvex::json::detail
