// IP address hosts of URLs, with the lenient forms that URL parsers accept
// (IPv4 parts in hex or octal, fewer than four parts) and their canonical text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::http::detail {

// True when the last dot-separated label is a number, so the whole host must
// be read as an IPv4 address.
bool ends_in_number(std::string_view domain) noexcept;

std::optional<std::uint32_t> parse_ipv4(std::string_view text) noexcept;
std::string serialize_ipv4(std::uint32_t address);

using Ipv6Pieces = std::array<std::uint16_t, 8>;

// The text between the brackets.
std::optional<Ipv6Pieces> parse_ipv6(std::string_view text) noexcept;
// Lower-case hex, the first longest run of two or more zero pieces as "::",
// without brackets.
std::string serialize_ipv6(const Ipv6Pieces& pieces);

}  // namespace morvex::http::detail
