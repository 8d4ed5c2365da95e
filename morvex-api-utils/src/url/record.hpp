// The parsed parts of a URL while it is being built or resolved, before they
// are laid out as one text in morvex::http::Url.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "morvex/url/url.hpp"

namespace morvex::http::detail {

enum class UrlFailure {
    RelativeWithoutBase,
    RelativeWithOpaqueBase,
    EmptyHost,
    InvalidPort,
    InvalidIpv4,
    InvalidIpv6,
    InvalidDomainCharacter,
    InvalidIdn,
};

std::string_view describe(UrlFailure failure) noexcept;

struct Host {
    HostKind kind = HostKind::Empty;
    std::string text;  // serialised
};

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;  // none when absent or the default
    // A list of segments held as "/seg1/seg2" (each one behind its '/'),
    // or, when opaque_path is set, the opaque path text itself.
    std::string path;
    bool opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool is_special_scheme(std::string_view scheme) noexcept;

// Runs the URL state machine over the input, resolving it against the base
// when there is one.
std::expected<UrlRecord, UrlFailure> parse_record(std::string_view input, const UrlRecord* base);

// Parses the text between "//" (and any userinfo) and the port or path.
// Non-special URLs keep an opaque host.
std::expected<Host, UrlFailure> parse_host(std::string_view input, bool special);

}  // namespace morvex::http::detail
