// One UTF-8 sequence at a time, by the well-formed byte ranges of the
// Unicode standard (no overlongs, no surrogates, nothing above U+10FFFF).
#pragma once

#include <cstddef>

namespace morvex::text {

struct SequenceShape {
    std::size_t length;          // total bytes, 0 for a byte that cannot start one
    unsigned char second_low;    // allowed range of the second byte
    unsigned char second_high;
};

constexpr SequenceShape shape_of(unsigned char lead) noexcept {
    if (lead < 0x80) return {1, 0, 0};
    if (lead < 0xC2) return {0, 0, 0};
    if (lead < 0xE0) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead < 0xF0) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead < 0xF4) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Bytes of the well-formed sequence at p, or 0 when it is ill-formed.
inline std::size_t utf8_sequence_length(const unsigned char* p, std::size_t available) noexcept {
    const SequenceShape shape = shape_of(p[0]);
    if (shape.length <= 1) return shape.length;
    if (available < shape.length) return 0;
    if (p[1] < shape.second_low || p[1] > shape.second_high) return 0;
    for (std::size_t i = 2; i < shape.length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return shape.length;
}

// For an ill-formed sequence at p: the bytes that one U+FFFD replaces (the
// longest prefix of a well-formed sequence, or the single byte).
inline std::size_t utf8_maximal_subpart(const unsigned char* p, std::size_t available) noexcept {
    const SequenceShape shape = shape_of(p[0]);
    if (shape.length <= 1) return 1;
    std::size_t taken = 1;
    if (taken < available && p[1] >= shape.second_low && p[1] <= shape.second_high) {
        ++taken;
        while (taken < shape.length && taken < available && (p[taken] & 0xC0) == 0x80) ++taken;
    }
    return taken;
}

// Decodes the well-formed sequence at p; returns its length, 0 if ill-formed.
inline std::size_t utf8_decode(const unsigned char* p, std::size_t available, char32_t& code_point) noexcept {
    const std::size_t length = utf8_sequence_length(p, available);
    switch (length) {
        case 1: code_point = p[0]; break;
        case 2: code_point = (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F); break;
        case 3: code_point = (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F); break;
        case 4:
            code_point = (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                         (p[3] & 0x3F);
            break;
        default: break;
    }
    return length;
}

// Appends the UTF-8 form of a scalar value (not a surrogate).
template <class String>
void utf8_append(String& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace morvex::text
