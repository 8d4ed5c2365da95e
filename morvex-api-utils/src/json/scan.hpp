// Byte-level helpers of the reader: whitespace, short comparisons and copies,
// scanning inside JSON strings for the next byte that ends a run of plain
// string content ('"', '\\' or a control byte below 0x20).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "json/vector_bytes.hpp"
#include "morvex/json/byte_words.hpp"

namespace morvex::json::detail {

inline bool is_space(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first offset at or after `at` that is not whitespace (or `size`).
inline std::size_t skip_space(const char* data, std::size_t size, std::size_t at) noexcept {
    while (at < size && is_space(data[at])) ++at;
    return at;
}

// The n bytes at a and at b are equal. Keys are mostly short: up to 16
// bytes take two overlapping loads from each side instead of a call.
inline bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8) return ((load8(a) ^ load8(b)) | (load8(a + n - 8) ^ load8(b + n - 8))) == 0;
    if (n >= 4) return ((load4(a) ^ load4(b)) | (load4(a + n - 4) ^ load4(b + n - 4))) == 0;
    if (n == 0) return true;
    return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

inline void store8(char* p, std::uint64_t word) noexcept { std::memcpy(p, &word, 8); }
inline void store4(char* p, std::uint32_t word) noexcept { std::memcpy(p, &word, 4); }

// Copies n bytes (at most 16) as two overlapping moves, without a call.
inline void copy_short(char* to, const char* from, std::size_t n) noexcept {
    if (n >= 8) {
        const std::uint64_t head = load8(from);
        const std::uint64_t tail = load8(from + n - 8);
        store8(to, head);
        store8(to + n - 8, tail);
    } else if (n >= 4) {
        const std::uint32_t head = load4(from);
        const std::uint32_t tail = load4(from + n - 4);
        store4(to, head);
        store4(to + n - 4, tail);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// `to` becomes the n bytes at `from`. Most keys and many values fit the
// string's own buffer, and filling it needs no call.
[[gnu::always_inline]] inline void assign_text(std::string& to, const char* from, std::size_t n) {
    if (n > 16 || n > to.capacity()) {
        to.assign(from, n);
        return;
    }
    // The operation is told the length by capture: some library versions
    // pass it the capacity instead.
    to.resize_and_overwrite(n, [from, n](char* p, std::size_t) noexcept {
        copy_short(p, from, n);
        return n;
    });
}

inline bool is_string_special(unsigned char c) noexcept { return c == '"' || c == '\\' || c < 0x20; }

// Returns the index of the first special byte at or after `from` (or `size`),
// and sets `non_ascii` when a byte >= 0x80 was passed over.
inline std::size_t scan_string(const char* data, std::size_t size, std::size_t from, bool& non_ascii) noexcept {
    std::size_t i = from;
#if defined(MORVEX_JSON_SSE2)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x1F);
    while (i + 16 <= size) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // max(c, 0x1F) == 0x1F exactly for the unsigned bytes below 0x20
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(chunk, below_space), below_space);
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), control);
        const unsigned special_mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        const unsigned high_mask = static_cast<unsigned>(_mm_movemask_epi8(chunk));
        if (special_mask != 0) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(special_mask));
            // only the bytes before the special one count
            if (high_mask & ((1u << at) - 1u)) non_ascii = true;
            return i + at;
        }
        if (high_mask != 0) non_ascii = true;
        i += 16;
    }
#elif defined(MORVEX_JSON_NEON)
    const uint8x16_t quote = vdupq_n_u8('"');
    const uint8x16_t backslash = vdupq_n_u8('\\');
    const uint8x16_t space = vdupq_n_u8(0x20);
    while (i + 16 <= size) {
        const uint8x16_t chunk = vld1q_u8(reinterpret_cast<const std::uint8_t*>(data + i));
        const uint8x16_t special =
            vorrq_u8(vorrq_u8(vceqq_u8(chunk, quote), vceqq_u8(chunk, backslash)), vcltq_u8(chunk, space));
        const std::uint64_t special_mask = nibble_mask(special);
        const std::uint64_t high_mask = nibble_mask(vcltzq_s8(vreinterpretq_s8_u8(chunk)));
        if (special_mask != 0) {
            const int at = __builtin_ctzll(special_mask);  // four bits per byte
            if (high_mask & ((std::uint64_t{1} << at) - 1u)) non_ascii = true;
            return i + static_cast<std::size_t>(at / 4);
        }
        if (high_mask != 0) non_ascii = true;
        i += 16;
    }
#endif
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (is_string_special(c)) return i;
        if (c >= 0x80) non_ascii = true;
    }
    return size;
}

}  // namespace morvex::json::detail
