/*
 * Checks and repairs UTF-8 text. skip_ascii jumps over runs of bytes below 0x80: 16 at a time with
 * SSE2 or NEON when vector_bytes.hpp enables them, then 8 at a time in a 64-bit word, then byte by
 * byte. text::utf8_sequence_length judges each multibyte sequence it stops at. valid_utf8_end and
 * is_valid_utf8 stop at the first sequence it rejects, while decode_utf8_lossy keeps going and
 * writes kReplacement in place of each bad subpart.
 */
#include "morvex/json/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "json/vector_bytes.hpp"
#include "morvex/text/utf8_sequence.hpp"

namespace morvex::json {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Index of the first byte >= 0x80 at or after `from`, or the size. The
// first such byte in a block is found by its top bit, without a byte loop.
std::size_t skip_ascii(const unsigned char* p, std::size_t size, std::size_t from) noexcept {
    std::size_t i = from;
#if defined(MORVEX_JSON_SSE2)
    while (size - i >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
        // movemask packs the top bit of each of the 16 bytes into bits 0..15, so the lowest set
        // bit is the offset of the first byte at or above 0x80.
        if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
        i += 16;
    }
#elif defined(MORVEX_JSON_NEON)
    while (size - i >= 16) {
        const uint8x16_t block = vld1q_u8(p + i);
        const std::uint64_t high = detail::nibble_mask(vcltzq_s8(vreinterpretq_s8_u8(block)));
        // Each byte owns four mask bits, so the bit index over four is the byte offset: a first
        // match at byte 3 sets bits 12..15, countr_zero gives 12, and 12 / 4 = 3.
        if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high) / 4);
        i += 16;
    }
#endif
    while (size - i >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p + i, 8);
        const std::uint64_t high = chunk & 0x8080808080808080ULL;
        if (high != 0) {
            // The first byte in memory is the low byte on little-endian and the high byte on
            // big-endian. Example: byte 2 is 0xC3, so bit 23 is the lowest set bit (23 >> 3 = 2),
            // or bit 47 the highest, with 16 leading zeros (16 >> 3 = 2).
            const int before = std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high);
            return i + static_cast<std::size_t>(before >> 3);
        }
        i += 8;
    }
    while (i < size && p[i] < 0x80) ++i;
    return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept { return valid_utf8_end(bytes, 0) == bytes.size(); }

// Returns the size when every sequence from `from` on is well formed, otherwise the offset of the
// first byte of the first rejected sequence.
std::size_t valid_utf8_end(std::string_view bytes, std::size_t from) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = from;
    for (;;) {
        i = skip_ascii(p, size, i);
        if (i >= size) return size;
        std::size_t length = text::utf8_sequence_length(p + i, size - i);
        // A length of 0 is the rejection.
        if (length == 0) return i;
        i += length;
    }
}

void make_valid_utf8(std::string& bytes) {
    if (is_valid_utf8(bytes)) return;
    bytes = decode_utf8_lossy(bytes);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::string out;
    // Headroom for growth: a lone bad byte becomes three replacement bytes. 80 input bytes reserve
    // 90.
    out.reserve(size + size / 8);
    std::size_t i = 0;
    while (i < size) {
        std::size_t ascii_end = skip_ascii(p, size, i);
        out.append(bytes.data() + i, ascii_end - i);
        i = ascii_end;
        if (i >= size) break;
        std::size_t length = text::utf8_sequence_length(p + i, size - i);
        if (length > 0) {
            out.append(bytes.data() + i, length);
            i += length;
        } else {
            out += kReplacement;
            // Skips the bad bytes as one subpart, so a truncated sequence yields one replacement,
            // not one per byte; the loop needs this step to be at least 1 to advance.
            i += text::utf8_maximal_subpart(p + i, size - i);
        }
    }
    return out;
}

}  // namespace morvex::json
