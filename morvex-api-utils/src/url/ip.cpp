/*
 * Parses and prints IP-address hosts. IPv4 text is split on dots into up to four decimal, octal or
 * hex numbers, and the last number fills every byte the others leave. IPv6 text is read into eight
 * 16-bit pieces: one "::" gap is filled by moving the pieces after it to the end, and an optional
 * dotted IPv4 tail fills two pieces. The serializers give one canonical text per address.
 */
#include "url/ip.hpp"

#include <fmt/format.h>

#include "text/ascii.hpp"

namespace morvex::http::detail {
namespace {

using ascii::hex_value;
using ascii::is_digit;

// One part of an IPv4 address: decimal, "0x" hex or "0" octal. Values far
// beyond 32 bits are clamped; they fail the range checks all the same.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) noexcept {
    // An empty part fails, so "1..2" is rejected.
    if (text.empty()) return std::nullopt;
    unsigned radix = 10;
    // "0x" alone leaves no digits; the loop does not run and the part reads as 0.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    // Clamping keeps value * radix below 2^44, so the product cannot overflow, and any clamped
    // value still exceeds every range check.
    constexpr std::uint64_t clamp = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = hex_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        if (value > clamp) value = clamp;
    }
    return value;
}

}  // namespace

// One trailing dot is ignored, so "1.2.3.4." checks "4", while "." alone is false.
bool ends_in_number(std::string_view domain) noexcept {
    if (domain.ends_with('.')) {
        domain.remove_suffix(1);
        if (domain.empty()) return false;
    }
    std::size_t dot = domain.rfind('.');
    std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty()) return false;
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    // A run of decimal digits counts even when too large to be valid, leaving parse_ipv4 to reject
    // it. A hex or octal label also counts ("a.0x1f", even "a.0x"); "foo.bar" does not.
    return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) noexcept {
    // One trailing dot is dropped unless the text is only ".".
    if (text.ends_with('.') && text.size() > 1) text.remove_suffix(1);
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    while (true) {
        std::size_t dot = text.find('.');
        // A fifth part fails.
        if (count == numbers.size()) return std::nullopt;
        auto number = parse_ipv4_number(text.substr(0, dot));
        if (!number) return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    // Every part but the last must fit in one byte.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    const std::uint64_t last = numbers[count - 1];
    // The last number must fit in the 5 - count bytes left: below 2^32 for one part, 2^24 for two,
    // 2^8 for four. "127.1" gives 127 and 1, and 1 < 2^24.
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
    std::uint64_t address = last;
    // Part i fills byte 3 - i from the low end, so "127.1" becomes 127 << 24 plus 1, which is
    // 127.0.0.1.
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

// Dotted decimal, most significant byte first.
std::string serialize_ipv4(std::uint32_t address) {
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

// compress records the index of the piece where "::" appeared; the pieces after it are moved to
// the end at the close.
std::optional<Ipv6Pieces> parse_ipv6(std::string_view text) noexcept {
    Ipv6Pieces pieces{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t i = 0;
    auto at = [&](std::size_t k) -> char { return k < text.size() ? text[k] : '\0'; };

    // A leading colon is accepted only as "::", so ":1" fails.
    if (at(0) == ':') {
        if (at(1) != ':') return std::nullopt;
        i = 2;
        compress = ++piece;
    }
    while (i < text.size()) {
        // Another piece after eight fails.
        if (piece == 8) return std::nullopt;
        if (text[i] == ':') {
            // A second "::" fails.
            if (compress) return std::nullopt;
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // A piece takes at most four hex digits; a fifth fails the checks below, because the next
        // byte is then neither '.' nor ':'.
        while (length < 4 && i < text.size() && hex_value(text[i]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(text[i]));
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return std::nullopt;
            // Backs up over the hex digits just read, so they are read again as the first decimal
            // octet.
            i -= length;
            // The dotted tail needs two free pieces, so it may start no later than piece 6.
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (i < text.size()) {
                if (numbers_seen > 0) {
                    if (text[i] != '.' || numbers_seen >= 4) return std::nullopt;
                    ++i;
                }
                if (!is_digit(at(i))) return std::nullopt;
                int part = -1;
                while (is_digit(at(i))) {
                    int digit = at(i) - '0';
                    // A digit after a leading 0 fails, so "01" is rejected while "0" alone is
                    // accepted.
                    if (part == 0) return std::nullopt;  // no leading zeros
                    part = part < 0 ? digit : part * 10 + digit;
                    if (part > 255) return std::nullopt;
                    ++i;
                }
                // Two octets per piece, the first in the high byte.
                pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + part);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            // Exactly four octets are needed, so "::1.2.3" fails.
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(i) == ':') {
            ++i;
            // A piece ending in a single colon at the end of input fails, as in "1:".
            if (i == text.size()) return std::nullopt;
        } else if (i < text.size()) {
            // Any other byte after a piece fails.
            return std::nullopt;
        }
        pieces[piece++] = static_cast<std::uint16_t>(value);
    }
    // "1::2" leaves pieces [1,0,2] with compress 2 and piece 3; the single swap moves 2 into piece
    // 7, giving 1,0,0,0,0,0,0,2.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(pieces[piece], pieces[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return pieces;
}

std::string serialize_ipv6(const Ipv6Pieces& pieces) {
    // The first longest run of at least two zero pieces is written as "::".
    std::size_t best_start = 8, best_length = 1;
    // Each run of zeros is measured once; only a longer run replaces the best, so among equal runs
    // the first one wins.
    for (std::size_t start = 0; start < 8;) {
        if (pieces[start] != 0) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < 8 && pieces[end] == 0) ++end;
        if (end - start > best_length) {
            best_start = start;
            best_length = end - start;
        }
        start = end;
    }
    std::string out;
    out.reserve(39);
    for (std::size_t i = 0; i < 8; ++i) {
        // A leading run writes "::"; any other run writes one ':', because the piece before it
        // already wrote its own. Skipping ahead leaves [1,0,0,0,0,0,0,0] as "1::".
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        fmt::format_to(std::back_inserter(out), "{:x}", pieces[i]);
        // The last piece gets no trailing ':', so an all-zero address is just "::".
        if (i != 7) out += ':';
    }
    return out;
}

}  // namespace morvex::http::detail
