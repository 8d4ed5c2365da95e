/*
 * Writes JSON numbers: integers through std::to_chars, doubles by taking the shortest round-trip
 * digits in scientific form and laying them out as plain decimals when the decimal exponent is
 * moderate, or as mantissa and bare exponent otherwise.
 */
#include "morvex/json/number_format.hpp"

#include <charconv>

namespace morvex::json {

namespace {

template <class Integer>
void append_integer(std::string& out, Integer value) {
    // 24 bytes fit any 64-bit integer, at most 20 digits plus a sign.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

}  // namespace

void append_double(std::string& out, double value) {
    // Shortest round-trip digits in scientific form: "-d.ddde+XX".
    char buffer[40];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char* p = buffer;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    // Shortest round-trip output of a double has at most 17 significant digits, so 20 is enough.
    char digits[20];
    int count = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[count++] = *p;
        ++p;
    }
    // p is at 'e'; the exponent has an explicit sign.
    const bool negative_exponent = p[1] == '-';
    int exponent = 0;
    for (const char* e = p + 2; e < end; ++e) exponent = exponent * 10 + (*e - '0');
    if (negative_exponent) exponent = -exponent;
    // For 1234.5, to_chars gives 1.2345e+03: digits 12345, exponent 3, so k is 4 and the output is
    // 1234.5.
    const int k = exponent + 1;  // x = 0.d1...dn * 10^k

    // k from -4 to 0 covers values from 1e-5 up to below 1: 0.001 arrives as 1e-03, k is -2,
    // giving "0." then "00" then "1".
    if (k > -5 && k <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-k), '0');
        out.append(digits, static_cast<std::size_t>(count));
    } else if (k > 0 && k <= 16) {
        // Whole numbers get trailing zeros and ".0": 100 arrives as 1e+02, k is 3, giving 100.0.
        if (count <= k) {
            out.append(digits, static_cast<std::size_t>(count));
            out.append(static_cast<std::size_t>(k - count), '0');
            out += ".0";
        } else {
            out.append(digits, static_cast<std::size_t>(k));
            out += '.';
            out.append(digits + k, static_cast<std::size_t>(count - k));
        }
    } else {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(count - 1));
        }
        out += 'e';
        // Beyond 16 integer digits or below 1e-5 the form is scientific with no plus sign or
        // padding: 1e20 becomes 1e20.
        append_integer(out, k - 1);
    }
}

void append_number(std::string& out, const Number& number) {
    switch (number.repr()) {
        case Number::Repr::U64: append_integer(out, number.u64()); break;
        case Number::Repr::I64: append_integer(out, number.i64()); break;
        case Number::Repr::F64: append_double(out, number.f64()); break;
    }
}

std::string format_number(const Number& number) {
    std::string out;
    append_number(out, number);
    return out;
}

}  // namespace morvex::json
