// Numbers and strings as the reader takes them in.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "json/messages.hpp"
#include "json/scan.hpp"
#include "morvex/json/reader.hpp"
#include "morvex/json/utf8.hpp"
#include "morvex/text/utf8_sequence.hpp"
#include "text/ascii.hpp"

namespace morvex::json {

namespace {

using ascii::hex_value;
using ascii::is_digit;

// For a literal that from_chars found out of range: true when it is too large
// (rather than too small). Only the sign of its decimal magnitude matters,
// since a double covers about 10^-324 to 10^308.
bool magnitude_is_large(std::string_view literal) noexcept {
    std::size_t i = literal.empty() || literal[0] != '-' ? 0 : 1;
    long long magnitude = 0;  // decimal exponent of the first significant digit, plus one
    bool significant = false;
    bool after_point = false;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
        const char c = literal[i];
        if (c == '.') {
            after_point = true;
        } else if (!significant && c == '0') {
            if (after_point) --magnitude;
        } else {
            significant = true;
            if (!after_point) ++magnitude;
        }
    }
    long long exponent = 0;
    if (i < literal.size()) {
        ++i;
        bool negative = false;
        if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
        for (; i < literal.size(); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

using detail::load8;

// For eight bytes XORed with '0' in each byte (the first byte lowest): how
// many of them, from the first, were digits.
int leading_digits(std::uint64_t x) noexcept {
    // A byte is a digit exactly when it is now 0-9: adding 0x76 to its low
    // seven bits sets the top bit from 10 on, and no carry crosses bytes.
    const std::uint64_t non_digit = (((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
    return non_digit == 0 ? 8 : std::countr_zero(non_digit) >> 3;
}

// The number written by the first `count` (1-8) digits of x, the digits
// already taken down to 0-9. The others are shifted out; the zeros shifted
// in lead.
std::uint64_t digits_value(std::uint64_t x, int count) noexcept {
    x <<= 64 - 8 * count;
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFULL;      // pairs of digits, each below 100
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFULL;    // fours, each below 10^4
    return (x * 10000 + (x >> 32)) & 0xFFFFFFFFULL;       // all eight, below 10^8
}

// take_digits for the rest: a mantissa that fills up, and the last bytes
// of the input.
[[gnu::noinline]] const char* take_long_digits(const char* p, const char* end, std::uint64_t& mantissa, int& digits,
                                               bool& dropped) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            const std::uint64_t x = load8(p) ^ 0x3030303030303030ULL;
            const int run = leading_digits(x);
            const int take = std::min(run, 19 - digits);
            if (take > 0) {
                mantissa = mantissa * kPow10[take] + digits_value(x, take);
                digits += take;
            }
            if (run > take) dropped = true;
            p += run;
            if (run < 8) return p;
        }
    }
    for (; p != end && is_digit(*p); ++p) {
        if (digits < 19) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
            ++digits;
        } else {
            dropped = true;
        }
    }
    return p;
}

// Reads the run of digits at p, appending them to `mantissa` while it has
// fewer than 19 (so it cannot overflow); `dropped` is set for any left out.
// Returns the end of the run.
[[gnu::always_inline]] inline const char* take_digits(const char* p, const char* end, std::uint64_t& mantissa,
                                                      int& digits, bool& dropped) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            const std::uint64_t x = load8(p) ^ 0x3030303030303030ULL;
            const int run = leading_digits(x);
            if (digits + run > 19) break;
            if (run > 0) {
                mantissa = mantissa * kPow10[run] + digits_value(x, run);
                digits += run;
            }
            p += run;
            if (run < 8) return p;
        }
    }
    return take_long_digits(p, end, mantissa, digits, dropped);
}

}  // namespace

// At a '-' or a digit. Integers within u64 (or negative within i64) stay
// exact; everything else becomes the correctly rounded double.
bool Reader::parse_number(Number& out) {
    const char* const data = data_;
    const char* const end = data + size_;
    const std::size_t start = pos_;
    const char* p = data + start;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (p == end) return fail_number(p, msg::kEofValue);

    // Up to 19 digits (integer and fraction together) always fit in u64.
    std::uint64_t mantissa = 0;
    int digits = 0;
    bool long_mantissa = false;
    if (*p == '0') {
        ++p;
        if (p != end && is_digit(*p)) return fail_number(p + 1, msg::kInvalidNumber);
        digits = 1;
    } else if (is_digit(*p)) {
        p = take_digits(p, end, mantissa, digits, long_mantissa);
    } else {
        return fail_number(p + 1, msg::kInvalidNumber);
    }
    const char* const integer_end = p;

    bool is_float = false;
    int fraction_digits = 0;
    if (p != end && *p == '.') {
        ++p;
        const char* const fraction_start = p;
        const int integer_digits = digits;
        p = take_digits(p, end, mantissa, digits, long_mantissa);
        if (p == fraction_start) {
            return p == end ? fail_number(p, msg::kEofValue) : fail_number(p + 1, msg::kInvalidNumber);
        }
        fraction_digits = digits - integer_digits;
        is_float = true;
    }
    int exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p != end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        if (p == end) return fail_number(p, msg::kEofValue);
        if (!is_digit(*p)) return fail_number(p + 1, msg::kInvalidNumber);
        for (; p != end && is_digit(*p); ++p) {
            if (exponent < 10000) exponent = exponent * 10 + (*p - '0');
        }
        if (exponent_negative) exponent = -exponent;
        is_float = true;
    }
    pos_ = static_cast<std::size_t>(p - data);

    if (is_float) {
        // Exact mantissa and power of ten as doubles: one multiplication or
        // division rounds correctly.
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const int scale = exponent - fraction_digits;
        if (!long_mantissa && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
            double value = static_cast<double>(mantissa);
            value = scale < 0 ? value / kPowers[-scale] : value * kPowers[scale];
            out = Number::from_f64(negative ? -value : value);
            return true;
        }
        return parse_double(start, negative, out);
    }

    // A 20th integer digit may still fit.
    if (long_mantissa) {
        if (integer_end - (data + start) - (negative ? 1 : 0) != 20) return parse_double(start, negative, out);
        const auto last = static_cast<std::uint64_t>(integer_end[-1] - '0');
        if (__builtin_mul_overflow(mantissa, 10u, &mantissa) || __builtin_add_overflow(mantissa, last, &mantissa)) {
            return parse_double(start, negative, out);
        }
    }
    if (!negative) {
        out = Number::from_u64(mantissa);
        return true;
    }
    constexpr std::uint64_t kMinI64Magnitude = std::uint64_t{1} << 63;
    if (mantissa == 0) {
        out = Number::from_f64(-0.0);
    } else if (mantissa <= kMinI64Magnitude) {
        out = Number::from_i64(static_cast<std::int64_t>(0 - mantissa));
    } else {
        return parse_double(start, negative, out);
    }
    return true;
}

// Out of line, so the digit loops keep their registers.
bool Reader::fail_number(const char* at, std::string_view message) {
    pos_ = static_cast<std::size_t>(at - data_);
    return fail_here(message);
}

bool Reader::parse_double(std::size_t start, bool negative, Number& out) {
    const std::string_view literal(data_ + start, pos_ - start);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (ec == std::errc() && end == literal.data() + literal.size() && std::isfinite(value)) {
        out = Number::from_f64(value);
        return true;
    }
    if (ec == std::errc::result_out_of_range && !magnitude_is_large(literal)) {
        out = Number::from_f64(negative ? -0.0 : 0.0);  // underflow
        return true;
    }
    return fail_here(msg::kNumberOutOfRange);
}

// After the opening quote. The view points into the input when the string
// has no escapes, else into the scratch buffer.
bool Reader::parse_string(std::string_view& out) {
    std::size_t run_start = pos_;
    bool non_ascii = false;
    bool unescaped = false;
    for (;;) {
        pos_ = detail::scan_string(data_, size_, pos_, non_ascii);
        if (pos_ >= size_) return fail_here(msg::kEofString);
        const char c = data_[pos_];
        if (c == '"') {
            if (unescaped) {
                scratch_.append(data_ + run_start, pos_ - run_start);
                out = scratch_;
            } else {
                out = std::string_view(data_ + run_start, pos_ - run_start);
            }
            ++pos_;
            // Escapes only ever add valid UTF-8, so only raw bytes need the check.
            if (mode_ == Input::Bytes && non_ascii && !is_valid_utf8(out)) return fail_here(msg::kInvalidUnicode);
            return true;
        }
        if (c == '\\') {
            if (!unescaped) {
                scratch_.clear();
                unescaped = true;
            }
            scratch_.append(data_ + run_start, pos_ - run_start);
            ++pos_;
            if (!parse_escape()) return false;
            run_start = pos_;
            continue;
        }
        ++pos_;  // a control byte: reported after it
        return fail_here(msg::kControlCharacter);
    }
}

bool Reader::parse_escape() {
    if (pos_ >= size_) return fail_here(msg::kEofString);
    switch (data_[pos_++]) {
        case '"': scratch_ += '"'; return true;
        case '\\': scratch_ += '\\'; return true;
        case '/': scratch_ += '/'; return true;
        case 'b': scratch_ += '\b'; return true;
        case 'f': scratch_ += '\f'; return true;
        case 'n': scratch_ += '\n'; return true;
        case 'r': scratch_ += '\r'; return true;
        case 't': scratch_ += '\t'; return true;
        case 'u': return parse_unicode_escape();
        default: return fail_here(msg::kInvalidEscape);
    }
}

// Four hex digits; the offset of a bad digit is after all four.
bool Reader::decode_hex4(std::uint16_t& out) {
    if (size_ - pos_ < 4) {
        pos_ = size_;
        return fail_here(msg::kEofString);
    }
    const char* p = data_ + pos_;
    pos_ += 4;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(p[i]);
        if (digit < 0) return fail_here(msg::kInvalidEscape);
        value = value * 16 + static_cast<unsigned>(digit);
    }
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool Reader::parse_unicode_escape() {
    std::uint16_t unit = 0;
    if (!decode_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_here(msg::kLoneLeadingSurrogate);
    if (unit < 0xD800 || unit > 0xDBFF) {
        text::utf8_append(scratch_, unit);
        return true;
    }
    // A leading surrogate must be followed by "\u" and a trailing one.
    for (char expected : {'\\', 'u'}) {
        if (pos_ >= size_) return fail_here(msg::kEofString);
        if (data_[pos_++] != expected) return fail_here(msg::kUnexpectedEndOfHexEscape);
    }
    std::uint16_t trailing = 0;
    if (!decode_hex4(trailing)) return false;
    if (trailing < 0xDC00 || trailing > 0xDFFF) return fail_here(msg::kLoneLeadingSurrogate);
    const char32_t code_point = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(trailing) - 0xDC00);
    text::utf8_append(scratch_, code_point);
    return true;
}

}  // namespace morvex::json
