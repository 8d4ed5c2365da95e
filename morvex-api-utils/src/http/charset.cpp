/*
 * Turns an HTTP body into UTF-8 text. A byte-order mark decides the encoding first, then the
 * content-type charset, and UTF-8 is the default. The chosen encoding is then decoded with the
 * matching routine. The string_view overload always builds a new string. The rvalue overload
 * reuses the caller's buffer for UTF-8 and for pure-ASCII windows-1252. keeps_utf8_as_is lets a
 * caller learn from the first bytes alone whether the body will stay as it is.
 */
#include "morvex/http/charset.hpp"

#include <array>
#include <cstdint>

#include "morvex/json/utf8.hpp"
#include "morvex/text/utf8_sequence.hpp"

namespace morvex::http {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Where windows-1252 differs from Latin-1: the bytes 0x80 to 0x9F.
constexpr std::array<char16_t, 32> windows1252_high{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string decode_windows1252(std::string_view bytes) {
    std::string out;
    // Reserves a quarter extra, since each high byte grows to two or three UTF-8 bytes.
    out.reserve(bytes.size() + bytes.size() / 4);
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t ascii_end = i;
        while (ascii_end < bytes.size() && static_cast<unsigned char>(bytes[ascii_end]) < 0x80) ++ascii_end;
        out.append(bytes.data() + i, ascii_end - i);
        if (ascii_end == bytes.size()) break;
        const auto byte = static_cast<unsigned char>(bytes[ascii_end]);
        // Bytes 0x80 to 0x9F index the table at byte - 0x80, so 0x85 reads entry 5. Bytes from
        // 0xA0 up keep their own code point, so 0xE9 becomes U+00E9.
        text::utf8_append(out, byte < 0xA0 ? windows1252_high[byte - 0x80] : char32_t{byte});
        i = ascii_end + 1;
    }
    return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char16_t lead_surrogate = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        // Example: the little-endian bytes 41 00 give the unit 0x0041.
        const auto unit = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
        if (lead_surrogate != 0) {
            const char16_t lead = lead_surrogate;
            lead_surrogate = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                text::utf8_append(out, 0x10000 + ((char32_t(lead) - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            text::utf8_append(out, replacement);  // an unpaired lead; the unit is read afresh
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead_surrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A trail surrogate without a lead becomes U+FFFD.
            text::utf8_append(out, replacement);
        } else {
            text::utf8_append(out, unit);
        }
    }
    // A dangling lead surrogate, an odd last byte, or both: one U+FFFD.
    if (lead_surrogate != 0 || i < bytes.size()) text::utf8_append(out, replacement);
    return out;
}

struct Choice {
    TextEncoding encoding;
    std::size_t bom_length;
};

// A BOM overrides the header. The three-byte UTF-8 mark is tested first. A missing or unknown
// charset gives UTF-8 with nothing stripped.
Choice choose_encoding(std::string_view bytes, std::string_view content_type) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return {TextEncoding::Utf8, 3};
    if (bytes.starts_with("\xFE\xFF")) return {TextEncoding::Utf16Be, 2};
    if (bytes.starts_with("\xFF\xFE")) return {TextEncoding::Utf16Le, 2};
    std::optional<TextEncoding> named;
    if (std::optional<std::string> charset = charset_parameter(content_type)) named = encoding_for_label(*charset);
    return {named.value_or(TextEncoding::Utf8), 0};
}

bool is_ascii(std::string_view bytes) noexcept {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string decode(std::string_view bytes, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8: return json::decode_utf8_lossy(bytes);
        case TextEncoding::Windows1252: return decode_windows1252(bytes);
        case TextEncoding::Utf16Le: return decode_utf16(bytes, false);
        case TextEncoding::Utf16Be: return decode_utf16(bytes, true);
    }
    // Reached only for a value outside the listed enumerators.
    return json::decode_utf8_lossy(bytes);
}

}  // namespace

std::string decode_body_text(std::string_view bytes, std::string_view content_type_header) {
    const Choice choice = choose_encoding(bytes, content_type_header);
    // The BOM is skipped so it never appears in the text.
    return decode(bytes.substr(choice.bom_length), choice.encoding);
}

// Only the BOM and the header are consulted, so start may be just the opening bytes of the body. A
// UTF-8 BOM makes this false because it has to be stripped.
bool keeps_utf8_as_is(std::string_view start, std::string_view content_type_header) {
    const Choice choice = choose_encoding(start, content_type_header);
    return choice.encoding == TextEncoding::Utf8 && choice.bom_length == 0;
}

std::string decode_body_text(std::string&& bytes, std::string_view content_type_header) {
    const Choice choice = choose_encoding(bytes, content_type_header);
    if (choice.encoding == TextEncoding::Utf8) {
        // The BOM is removed in place, and json::make_valid_utf8 then works on the same buffer.
        bytes.erase(0, choice.bom_length);
        json::make_valid_utf8(bytes);
        return std::move(bytes);
    }
    // windows-1252 is never chosen by a BOM, so an ASCII-only body is already identical in UTF-8
    // and is returned untouched.
    if (choice.encoding == TextEncoding::Windows1252 && is_ascii(bytes)) return std::move(bytes);
    return decode(std::string_view(bytes).substr(choice.bom_length), choice.encoding);
}

}  // namespace morvex::http
