#include "morvex/json/escape.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include <fmt/format.h>

#include "json/unicode.hpp"
#include "morvex/text/utf8_sequence.hpp"

namespace morvex::json {

namespace {

// 0: written as it is; otherwise the letter after the backslash ('u' for \u00xx).
constexpr std::array<char, 256> make_json_escapes() {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}

constexpr std::array<char, 256> kJsonEscapes = make_json_escapes();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const char escape = kJsonEscapes[byte];
        if (escape == 0) continue;
        // Flushes the run of plain bytes before this one, so unescaped text is copied in blocks.
        out.append(text.data() + run_start, i - run_start);
        out += '\\';
        out += escape;
        if (escape == 'u') {
            constexpr char hex[] = "0123456789abcdef";
            out += "00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
        run_start = i + 1;
    }
    out.append(text.data() + run_start, text.size() - run_start);
    out += '"';
}

namespace detail {

bool is_debug_escaped(char32_t code_point) noexcept {
    const CodePointRange* begin = kDebugEscapedRanges;
    const CodePointRange* end = kDebugEscapedRanges + kDebugEscapedRangeCount;
    // upper_bound finds the first range starting after the code point; only the range before it
    // can contain it, which relies on the ranges being sorted and not overlapping.
    const CodePointRange* it =
        std::upper_bound(begin, end, code_point, [](char32_t cp, const CodePointRange& range) { return cp < range.first; });
    return it != begin && code_point <= (it - 1)->last;
}

}  // namespace detail

void append_debug_quoted(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    out += '"';
    std::size_t i = 0;
    while (i < size) {
        const unsigned char byte = bytes[i];
        // Printable ASCII is copied directly, with only the quote and backslash escaped.
        if (byte >= 0x20 && byte < 0x7F) {
            if (byte == '"' || byte == '\\') out += '\\';
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        char32_t code_point = 0;
        std::size_t length = text::utf8_decode(bytes + i, size - i, code_point);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Skipping the maximal invalid subpart gives one replacement character per broken
            // sequence, not one per byte.
            i += text::utf8_maximal_subpart(bytes + i, size - i);
            continue;
        }
        switch (code_point) {
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (detail::is_debug_escaped(code_point)) {
                    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(code_point));
                } else {
                    out.append(text.data() + i, length);
                }
        }
        i += length;
    }
    out += '"';
}

std::string debug_quoted(std::string_view text) {
    std::string out;
    // Room for the text and its two quotes; escapes can still grow the string.
    out.reserve(text.size() + 2);
    append_debug_quoted(out, text);
    return out;
}

}  // namespace morvex::json
