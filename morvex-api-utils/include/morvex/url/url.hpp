// URLs as a browser reads them (the WHATWG URL Standard, international host
// names by UTS #46), giving one normalised text that is used both on the wire
// and in error messages. The parsing is ada's; the failure reasons are ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "morvex/error.hpp"

namespace morvex::http {

enum class HostKind {
    None,    // no authority at all ("mailto:x", "foo:/path")
    Empty,   // an authority with an empty host ("file:///x", "foo://")
    Domain,  // an ASCII domain, lower-case, IDN labels as "xn--..."
    Opaque,  // the host of a non-special URL, kept as written (percent-encoded)
    Ipv4,    // dotted decimal
    Ipv6,    // compressed and bracketed
};

class Url {
public:
    // The whole normalised URL, fragment included.
    const std::string& serialize() const noexcept { return text_; }

    // Lower-case, without the ':'.
    std::string_view scheme() const noexcept { return view(scheme_); }
    // http, https, ws, wss, ftp and file follow the stricter rules.
    bool is_special() const noexcept;

    // Percent-encoded as they appear in the URL; empty when absent.
    std::string_view username() const noexcept { return view(username_); }
    std::string_view password() const noexcept { return view(password_); }

    // The serialised host ("example.com", "127.0.0.1", "[::1]"); empty when
    // there is none.
    std::string_view host() const noexcept { return view(host_); }
    HostKind host_kind() const noexcept { return host_kind_; }

    // The port written in the URL; none when absent or equal to the scheme's
    // default.
    std::optional<std::uint16_t> port() const noexcept { return port_; }
    // The port written, else the scheme's default; none for schemes without one.
    std::optional<std::uint16_t> port_or_default() const noexcept;

    std::string_view path() const noexcept { return view(path_); }
    // Without the '?' / '#'; none when the URL has no '?' / '#' at all.
    std::optional<std::string_view> query() const noexcept;
    std::optional<std::string_view> fragment() const noexcept;

    // The request target: path, then '?' and the query if there is one.
    std::string_view path_and_query() const noexcept;

    // Resolves a reference (a redirect's Location, say) against this URL.
    Result<Url> join(std::string_view reference) const;

    friend bool operator==(const Url& a, const Url& b) noexcept { return a.text_ == b.text_; }

private:
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    static constexpr std::size_t absent = static_cast<std::size_t>(-1);

    std::string_view view(Span span) const noexcept {
        return std::string_view(text_).substr(span.begin, span.end - span.begin);
    }

    friend class UrlLayout;

    std::string text_;
    Span scheme_;
    Span username_;
    Span password_;
    Span host_;
    Span path_;
    std::size_t query_start_ = absent;     // index of the '?'
    std::size_t fragment_start_ = absent;  // index of the '#'
    std::optional<std::uint16_t> port_;
    HostKind host_kind_ = HostKind::None;
};

// Parses an absolute URL. The error's message is the reason alone, for
// example "relative URL without a base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character"
// or "invalid international domain name".
Result<Url> parse_url(std::string_view text);

// The default port of a special scheme (http 80, https 443, ws 80, wss 443,
// ftp 21); none for every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

}  // namespace morvex::http
