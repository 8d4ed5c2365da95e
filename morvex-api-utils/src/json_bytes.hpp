// Comparing short runs of bytes (member names, mostly under 16 bytes)
// without a library call: overlapping word loads cover every length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvex::json::detail {

inline std::uint64_t load_word(const char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

inline std::uint32_t load_half(const char* p) noexcept {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// Reads only the n bytes at a and at b.
inline bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        return load_word(a) == load_word(b) && load_word(a + n - 8) == load_word(b + n - 8);
    }
    if (n >= 4) return load_half(a) == load_half(b) && load_half(a + n - 4) == load_half(b + n - 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// A hash of n bytes, never 0; each byte counts once.
inline std::uint64_t hash_bytes(const char* p, std::size_t n) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    std::uint64_t hash = (n + 1) * kMultiplier;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) hash = (hash ^ load_word(p + i)) * kMultiplier;
    if (i < n) {
        std::uint64_t tail = 0;
        if (n >= 8) {
            tail = load_word(p + n - 8);
        } else {
            for (std::size_t k = 0; k < n; ++k) tail |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
        }
        hash = (hash ^ tail) * kMultiplier;
    }
    hash ^= hash >> 32;
    return hash | 1;
}

}  // namespace morvex::json::detail
