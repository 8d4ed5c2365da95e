#include "morvex/json/item_ends.hpp"

#include <bit>
#include <cstdint>

#include "json/vector_bytes.hpp"

namespace morvex::json {
namespace {

// Whether the byte at `at` follows an odd run of backslashes. Only asked
// where a backslash can stand in well-formed text, inside a string, whose
// opening quote ends the run at the latest.
bool escaped_at(const char* data, std::size_t at) noexcept {
    std::size_t backslashes = 0;
    while (at > backslashes && data[at - backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 != 0;
}

#if defined(MORVEX_JSON_SSE2) || defined(MORVEX_JSON_NEON)
struct BlockBytes {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t opening = 0;
    std::uint64_t closing = 0;
};

// One bit per byte of 64. ('[' and '{', like ']' and '}', differ in the
// 0x20 bit alone.)
#if defined(MORVEX_JSON_SSE2)
BlockBytes classify(const char* block) noexcept {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    BlockBytes found;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const __m128i folded = _mm_or_si128(bytes, case_bit);
        const auto bits = [&](__m128i equal) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(equal))) << (16 * part);
        };
        found.quotes |= bits(_mm_cmpeq_epi8(bytes, quote));
        found.backslashes |= bits(_mm_cmpeq_epi8(bytes, backslash));
        found.opening |= bits(_mm_cmpeq_epi8(folded, open));
        found.closing |= bits(_mm_cmpeq_epi8(folded, close));
    }
    return found;
}
#else
BlockBytes classify(const char* block) noexcept {
    uint8x16_t bytes[4];
    uint8x16_t folded[4];
    for (int part = 0; part < 4; ++part) {
        bytes[part] = vld1q_u8(reinterpret_cast<const std::uint8_t*>(block + 16 * part));
        folded[part] = vorrq_u8(bytes[part], vdupq_n_u8(0x20));
    }
    const auto bits = [](const uint8x16_t (&of)[4], std::uint8_t wanted) {
        const uint8x16_t needle = vdupq_n_u8(wanted);
        return detail::bit_mask64(vceqq_u8(of[0], needle), vceqq_u8(of[1], needle), vceqq_u8(of[2], needle),
                                  vceqq_u8(of[3], needle));
    };
    return {.quotes = bits(bytes, '"'), .backslashes = bits(bytes, '\\'), .opening = bits(folded, '{'),
            .closing = bits(folded, '}')};
}
#endif

// The bytes escaped by a backslash: each backslash not itself escaped
// escapes the next byte. `carried` says the block's first byte is;
// `carry_out` that the last byte escapes the next block's first.
std::uint64_t escaped_bytes(std::uint64_t backslashes, bool carried, bool& carry_out) noexcept {
    std::uint64_t escaped = carried ? 1 : 0;
    std::uint64_t escaping = backslashes & ~escaped;
    carry_out = false;
    while (escaping != 0) {
        const int at = std::countr_zero(escaping);
        if (at == 63) {
            carry_out = true;
            break;
        }
        const std::uint64_t next = std::uint64_t{1} << (at + 1);
        escaped |= next;
        escaping &= ~(next | (next >> 1));
    }
    return escaped;
}

// Bit i set where an odd number of the bits 0..i are set.
std::uint64_t prefix_xor(std::uint64_t bits) noexcept {
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}
#endif

}  // namespace

void ItemEnds::take(const char* data, std::size_t at) noexcept {
    switch (data[at]) {
        case '"':
            if (!in_string_) {
                in_string_ = true;
            } else if (!escaped_at(data, at)) {
                in_string_ = false;
            }
            break;
        case '{':
        case '[':
            if (!in_string_) ++depth_;
            break;
        case '}':
        case ']':
            if (!in_string_ && --depth_ == item_depth_) last_end_ = at + 1;
            break;
        default: break;
    }
}

void ItemEnds::count_brackets(std::size_t at, std::uint64_t opening, std::uint64_t closing) noexcept {
    const int closings = std::popcount(closing);
    // No closing bracket can bring the nesting back to the items' depth.
    if (depth_ - closings > item_depth_) {
        depth_ += std::popcount(opening) - closings;
        return;
    }
    for (std::uint64_t brackets = opening | closing; brackets != 0; brackets &= brackets - 1) {
        const int bit = std::countr_zero(brackets);
        if ((opening >> bit) & 1) {
            ++depth_;
        } else if (--depth_ == item_depth_) {
            last_end_ = at + static_cast<std::size_t>(bit) + 1;
        }
    }
}

void ItemEnds::scan(std::string_view text) noexcept {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = scanned_;
#if defined(MORVEX_JSON_SSE2) || defined(MORVEX_JSON_NEON)
    // Sixty-four bytes at a time: which of them are inside strings follows
    // from the unescaped quotes, and only brackets outside are counted.
    if (size - i >= 64) {
        bool carried = in_string_ && escaped_at(data, i);
        for (; size - i >= 64; i += 64) {
            const BlockBytes bytes = classify(data + i);
            std::uint64_t escaped = 0;
            if (bytes.backslashes != 0 || carried) {
                escaped = escaped_bytes(bytes.backslashes, carried, carried);
            }
            std::uint64_t inside = prefix_xor(bytes.quotes & ~escaped);
            if (in_string_) inside = ~inside;
            in_string_ = (inside >> 63) != 0;
            const std::uint64_t opening = bytes.opening & ~inside;
            const std::uint64_t closing = bytes.closing & ~inside;
            if ((opening | closing) != 0) count_brackets(i, opening, closing);
        }
    }
#endif
    for (; i < size; ++i) take(data, i);
    scanned_ = i;
}

}  // namespace morvex::json
