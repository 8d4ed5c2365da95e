// The vector instructions the reader's byte scans use, chosen at build time:
// SSE2 on x86-64, NEON on arm64 (both part of the baseline, so no check at run
// time), plain loops elsewhere. MORVEX_JSON_SCALAR builds the plain loops on
// every machine, as the yardstick the vector paths are measured against.
#pragma once

#include <cstdint>

#if !defined(MORVEX_JSON_SCALAR) && defined(__SSE2__)
#define MORVEX_JSON_SSE2 1
#include <emmintrin.h>
#elif !defined(MORVEX_JSON_SCALAR) && defined(__aarch64__) && defined(__ARM_NEON)
#define MORVEX_JSON_NEON 1
#include <arm_neon.h>
#endif

#if defined(MORVEX_JSON_NEON)
namespace morvex::json::detail {

// NEON has no movemask. Four bits per byte of a 16-byte comparison: the
// narrowing shift keeps one nibble of each all-ones or all-zero byte, so
// byte i is bits 4i..4i+3. One instruction, for finding the first match.
inline std::uint64_t nibble_mask(uint8x16_t matches) noexcept {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(matches), 4)), 0);
}

// One bit per byte, as SSE2's movemask gives: each byte keeps its own bit of
// its group of eight, and pairwise additions fold the groups into bytes.
inline uint8x16_t byte_bits(uint8x16_t matches) noexcept {
    static constexpr std::uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    return vandq_u8(matches, vld1q_u8(kBits));
}

inline std::uint32_t bit_mask32(uint8x16_t low, uint8x16_t high) noexcept {
    uint8x16_t folded = vpaddq_u8(byte_bits(low), byte_bits(high));
    folded = vpaddq_u8(folded, folded);
    folded = vpaddq_u8(folded, folded);
    return vgetq_lane_u32(vreinterpretq_u32_u8(folded), 0);
}

inline std::uint64_t bit_mask64(uint8x16_t first, uint8x16_t second, uint8x16_t third, uint8x16_t fourth) noexcept {
    const uint8x16_t front = vpaddq_u8(byte_bits(first), byte_bits(second));
    const uint8x16_t back = vpaddq_u8(byte_bits(third), byte_bits(fourth));
    uint8x16_t folded = vpaddq_u8(front, back);
    folded = vpaddq_u8(folded, folded);
    return vgetq_lane_u64(vreinterpretq_u64_u8(folded), 0);
}

}  // namespace morvex::json::detail
#endif
