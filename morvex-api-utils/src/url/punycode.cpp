/*
 * Encodes one label of Unicode code points as Punycode text. The label's ASCII code points are
 * copied first, followed by '-' when there are any. Each remaining code point is then taken in
 * increasing order of value and written as a variable-length base-36 number: the delta counted
 * since the previous insertion. After each number, adapt recomputes the bias, which sets the digit
 * thresholds for the next number. When the running delta would pass the 32-bit range, the function
 * returns nullopt instead of text.
 */
#include "url/punycode.hpp"

#include <cstdint>
#include <limits>

namespace morvex::http::detail {
namespace {

constexpr std::uint32_t base = 36;
constexpr std::uint32_t t_min = 1;
constexpr std::uint32_t t_max = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 0x80;
// Deltas are summed in 64 bits and compared with the 32-bit maximum, so an overflow is caught
// before anything is cast down rather than wrapping silently.
constexpr std::uint64_t max_delta = std::numeric_limits<std::uint32_t>::max();

char digit(std::uint32_t d) {
    // Digit values 0 to 25 become 'a' to 'z', and 26 to 35 become '0' to '9'; for example 27 gives
    // '1'.
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((base - t_min) * t_max) / 2) {
        delta /= base - t_min;
        k += base;
    }
    return k + (base - t_min + 1) * delta / (delta + skew);
}

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view label) {
    std::string out;
    out.reserve(label.size() * 2);
    for (char32_t c : label) {
        if (c < initial_n) out += static_cast<char>(c);
    }
    const auto basic = static_cast<std::uint32_t>(out.size());
    if (basic > 0) out += '-';

    std::uint32_t n = initial_n;
    std::uint64_t delta = 0;
    std::uint32_t bias = initial_bias;
    std::uint32_t handled = basic;
    const auto total = static_cast<std::uint32_t>(label.size());
    while (handled < total) {
        char32_t next = std::numeric_limits<char32_t>::max();
        for (char32_t c : label) {
            if (c >= n && c < next) next = c;
        }
        // Moving n up to next costs one step per code-point value for each of the handled+1
        // insertion positions; with n = 0x80, next = 0xE9 and handled = 3 this adds 105 * 4 = 420.
        delta += static_cast<std::uint64_t>(next - n) * (handled + 1);
        if (delta > max_delta) return std::nullopt;
        n = next;
        for (char32_t c : label) {
            // Every code point smaller than n, wherever it sits in the label, adds one position to
            // the delta before the next insertion of n.
            if (c < n && ++delta > max_delta) return std::nullopt;
            if (c != n) continue;
            std::uint32_t q = static_cast<std::uint32_t>(delta);
            for (std::uint32_t k = base;; k += base) {
                // The threshold is k - bias, clamped to the range 1 to 26; with bias 72, k = 36
                // and 72 give 1, and k = 108 gives 26.
                std::uint32_t t = k <= bias ? t_min : k >= bias + t_max ? t_max : k - bias;
                if (q < t) break;
                out += digit(t + (q - t) % (base - t));
                // What is left after each digit is divided by the remaining base, so the loop ends
                // with the last digit, which is below the threshold.
                q = (q - t) / (base - t);
            }
            out += digit(q);
            // The first adaptation after the basic code points divides the delta by damp and later
            // ones by 2, so the bias settles quickly.
            bias = adapt(static_cast<std::uint32_t>(delta), handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

}  // namespace morvex::http::detail
