#include "morvex/json/item_ends.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvex::json {

bool ItemEnds::quote_is_escaped(const char* data, std::size_t at) const noexcept {
    std::size_t backslashes = 0;
    while (at - backslashes > string_start_ + 1 && data[at - backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 != 0;
}

void ItemEnds::take(const char* data, std::size_t at) noexcept {
    switch (data[at]) {
        case '"':
            if (!in_string_) {
                in_string_ = true;
                string_start_ = at;
            } else if (!quote_is_escaped(data, at)) {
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

void ItemEnds::scan(std::string_view text) noexcept {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = scanned_;
#if defined(__SSE2__)
    // Sixteen bytes at a time: only quotes and brackets are looked at, one
    // by one, and inside a string only quotes. ('[' and '{', like ']' and
    // '}', differ in the 0x20 bit alone.)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i opening = _mm_set1_epi8('{');
    const __m128i closing = _mm_set1_epi8('}');
    for (; size - i >= 16; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i folded = _mm_or_si128(block, case_bit);
        const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, quote)));
        unsigned pending = quotes | static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                                        _mm_cmpeq_epi8(folded, opening), _mm_cmpeq_epi8(folded, closing))));
        for (;;) {
            const unsigned next = in_string_ ? pending & quotes : pending;
            if (next == 0) break;
            const int at = std::countr_zero(next);
            pending &= ~((2u << at) - 1);  // this byte and those before it are done
            take(data, i + static_cast<std::size_t>(at));
        }
    }
#endif
    for (; i < size; ++i) take(data, i);
    scanned_ = i;
}

}  // namespace morvex::json
