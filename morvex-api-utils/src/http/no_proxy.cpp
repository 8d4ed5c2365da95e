/*
 * Parses a comma-separated no-proxy list into a wildcard flag, IP blocks and domain suffixes, then
 * tests a URL host against them. parse trims each entry, tries the text before its last '/' as an
 * IPv4 or IPv6 address with an optional prefix length, and otherwise keeps it as a lowercased
 * domain with its outer dots removed. matches dispatches on the URL's host kind, so address hosts
 * are compared only with blocks and name hosts only with domains.
 */
#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "morvex/http/proxy.hpp"

namespace morvex::http {
namespace {

std::string_view trim(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// For IPv4 only the first four bytes are filled; the rest stay zero.
struct Address {
    bool ipv6 = false;
    std::array<std::uint8_t, 16> bytes{};
};

// Brackets are stripped so "[::1]" parses, and the text is copied because inet_pton needs a
// NUL-terminated string; IPv4 is tried first.
std::optional<Address> parse_address(std::string_view text) {
    if (text.starts_with('[') && text.ends_with(']')) text = text.substr(1, text.size() - 2);
    const std::string terminated(text);
    Address address;
    if (::inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) return address;
    // The flag is set before the IPv6 attempt; on failure nullopt is returned, so it never
    // escapes.
    address.ipv6 = true;
    if (::inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) return address;
    return std::nullopt;
}

// Compares whole bytes first, then the leftover high bits; for bits = 20, bytes 0 and 1 are
// compared, then byte 2 under mask 0xF0. Zero bits match anything; callers keep bits at most 32 or
// 128.
bool same_prefix(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b,
                 unsigned bits) noexcept {
    std::size_t i = 0;
    for (; bits >= 8; bits -= 8, ++i) {
        if (a[i] != b[i]) return false;
    }
    if (bits == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits));
    return (a[i] & mask) == (b[i] & mask);
}

// Only A to Z are changed, independent of the locale.
char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

NoProxy NoProxy::parse(std::string_view list) {
    NoProxy result;
    while (!list.empty()) {
        // With no comma, substr with npos takes the rest of the list as the last entry.
        const std::size_t comma = list.find(',');
        const std::string_view entry = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (entry.empty()) continue;
        if (entry == "*") {
            result.everything_ = true;
            continue;
        }

        // No slash gives npos, so address_text is the whole entry.
        const std::size_t slash = entry.rfind('/');
        const std::string_view address_text = entry.substr(0, slash);
        if (auto address = parse_address(address_text)) {
            // Without a prefix the block is the full length, so a single address matches only
            // itself.
            IpBlock block{address->ipv6, address->bytes, address->ipv6 ? 128u : 32u};
            if (slash != std::string_view::npos) {
                const std::string_view bits = entry.substr(slash + 1);
                unsigned prefix = 0;
                auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
                if (bits.empty() || error != std::errc{} || end != bits.data() + bits.size() ||
                    prefix > block.prefix_bits) {
                    continue;  // a malformed block excludes nothing
                }
                block.prefix_bits = prefix;
            }
            result.blocks_.push_back(block);
            continue;
        }
        // A non-address with a slash, such as "example.com/8", is dropped.
        if (slash != std::string_view::npos) continue;

        std::string domain;
        domain.reserve(entry.size());
        std::transform(entry.begin(), entry.end(), std::back_inserter(domain), ascii_lower);
        while (domain.starts_with('.')) domain.erase(0, 1);
        if (domain.ends_with('.')) domain.pop_back();
        if (!domain.empty()) result.domains_.push_back(std::move(domain));
    }
    return result;
}

bool NoProxy::matches(const Url& url) const {
    if (everything_) return true;
    switch (url.host_kind()) {
        case HostKind::Ipv4:
        case HostKind::Ipv6: {
            const std::optional<Address> address = parse_address(url.host());
            if (!address) return false;
            return std::any_of(blocks_.begin(), blocks_.end(), [&](const IpBlock& block) {
                return block.ipv6 == address->ipv6 && same_prefix(block.address, address->bytes, block.prefix_bits);
            });
        }
        case HostKind::Domain:
        case HostKind::Opaque: {
            std::string_view host = url.host();
            if (host.ends_with('.')) host.remove_suffix(1);
            // Suffix matches only on a label boundary: "api.example.com" matches "example.com",
            // "badexample.com" does not; the comparison is byte-exact against the lowercased
            // entries.
            return std::any_of(domains_.begin(), domains_.end(), [&](const std::string& domain) {
                return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                                          host[host.size() - domain.size() - 1] == '.');
            });
        }
        case HostKind::None:
        case HostKind::Empty:
            return false;
    }
    // Reached only for a HostKind value outside the listed cases.
    return false;
}

}  // namespace morvex::http
