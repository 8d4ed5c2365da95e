/*
 * Turns the host part of a URL into a Host of kind Ipv6, Opaque, Empty, Ipv4 or Domain. parse_host
 * picks a route by form: bracketed text goes to the IPv6 parser, and a non-special scheme keeps
 * the text opaque and percent-encoded. A special scheme's host is percent-decoded, lower-cased and
 * Punycode-encoded, checked for forbidden bytes, then read as IPv4 if its last label is numeric,
 * and kept as a domain otherwise.
 */
#include <string>

#include "morvex/text/utf8_sequence.hpp"
#include "text/ascii.hpp"
#include "url/ip.hpp"
#include "url/percent.hpp"
#include "url/punycode.hpp"
#include "url/record.hpp"

namespace morvex::http::detail {
namespace {

// Bytes that no host of any kind may contain; '%' is absent, so opaque hosts keep their escapes.
bool is_forbidden_host_byte(unsigned char c) noexcept {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// Applied after percent-decoding, so a '%' that survives decoding fails: "%2525" decodes to "%25"
// and is rejected.
bool is_forbidden_domain_byte(unsigned char c) noexcept {
    return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

using ascii::hex_value;

// Only a complete escape decodes: "%41" becomes 'A', while "%4" at the end or "%zz" is copied as
// it stands. Decoded bytes may be non-ASCII and then go through the UTF-8 check.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Bytes at or above 0x80 are never changed, so the UTF-8 sequences survive lower-casing.
char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Strict UTF-8: a host that is not valid UTF-8 cannot be a domain name.
std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        // A returned length of 0 is treated as a bad sequence and rejects the whole host.
        const std::size_t length = text::utf8_decode(p + i, bytes.size() - i, c);
        if (length == 0) return std::nullopt;
        out += c;
        i += length;
    }
    return out;
}

// Lower-cases ASCII letters and Punycode-encodes each non-ASCII label. This
// is the part of IDNA processing that well-formed names need; the Unicode
// mapping tables (case folding of non-ASCII letters, width and compatibility
// forms) and label validation are not applied.
std::expected<std::string, UrlFailure> domain_to_ascii(std::string_view domain) {
    std::string out;
    out.reserve(domain.size());
    bool ascii = true;
    for (char c : domain) {
        // Once a non-ASCII byte is seen the flag stays false, but every byte is still lowered;
        // "Example.COM" comes out as "example.com" without decoding.
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        out += ascii_lower(c);
    }
    if (!ascii) {
        // The already-lowered bytes are decoded, so ASCII letters in mixed labels stay lower case.
        auto code_points = decode_utf8(out);
        if (!code_points) return std::unexpected(UrlFailure::InvalidIdn);
        // The ideographic and full-width full stops separate labels too.
        for (char32_t& c : *code_points) {
            if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) c = U'.';
        }
        out.clear();
        std::u32string_view rest = *code_points;
        while (true) {
            // Labels are split on every dot, so empty labels survive: "a..b" keeps both dots, and
            // a trailing dot leaves a final empty label.
            const std::size_t dot = rest.find(U'.');
            const std::u32string_view label = rest.substr(0, dot);
            bool label_ascii = true;
            for (char32_t c : label) label_ascii = label_ascii && c < 0x80;
            if (label_ascii) {
                for (char32_t c : label) out += static_cast<char>(c);
            } else {
                // A label with any non-ASCII code point is encoded whole and gets the "xn--"
                // prefix.
                auto encoded = punycode_encode(label);
                if (!encoded) return std::unexpected(UrlFailure::InvalidIdn);
                out += "xn--";
                out += *encoded;
            }
            if (dot == std::u32string_view::npos) break;
            out += '.';
            rest.remove_prefix(dot + 1);
        }
    }
    // Only an empty input gives an empty result here, and it fails.
    if (out.empty()) return std::unexpected(UrlFailure::InvalidIdn);
    return out;
}

// Opaque hosts are not decoded or lowered; bytes outside the forbidden set are appended through
// the C0-control encode set.
std::expected<Host, UrlFailure> parse_opaque_host(std::string_view input) {
    Host host{HostKind::Opaque, {}};
    for (char c : input) {
        if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
            return std::unexpected(UrlFailure::InvalidDomainCharacter);
        }
        append_encoded(host.text, static_cast<unsigned char>(c), c0_control_set);
    }
    // An empty input succeeds as an Empty host rather than failing.
    if (host.text.empty()) host.kind = HostKind::Empty;
    return host;
}

}  // namespace

// special says whether the scheme is one of the special ones, which alone selects the domain
// route.
std::expected<Host, UrlFailure> parse_host(std::string_view input, bool special) {
    if (input.starts_with('[')) {
        // A lone "[" or a missing closing bracket fails. The brackets are stripped for parsing and
        // added back around the canonical form, so "[0:0::1]" becomes "[::1]".
        if (input.size() < 2 || !input.ends_with(']')) return std::unexpected(UrlFailure::InvalidIpv6);
        auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
        if (!pieces) return std::unexpected(UrlFailure::InvalidIpv6);
        return Host{HostKind::Ipv6, "[" + serialize_ipv6(*pieces) + "]"};
    }
    if (!special) return parse_opaque_host(input);

    // Percent-decoding runs before lowering, so "%41" ends up as "a".
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return std::unexpected(ascii.error());
    for (char c : *ascii) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
            return std::unexpected(UrlFailure::InvalidDomainCharacter);
        }
    }
    if (ends_in_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return std::unexpected(UrlFailure::InvalidIpv4);
        return Host{HostKind::Ipv4, serialize_ipv4(*address)};
    }
    return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace morvex::http::detail
