#include "url/refusal.hpp"

#include <ada.h>

#include <algorithm>
#include <optional>
#include <string>

#include "text/ascii.hpp"

namespace morvex::http::detail {
namespace {

constexpr std::string_view relative_without_base = "relative URL without a base";
constexpr std::string_view relative_with_opaque_base = "relative URL with a cannot-be-a-base base";
constexpr std::string_view empty_host = "empty host";
constexpr std::string_view invalid_port = "invalid port number";
constexpr std::string_view invalid_ipv4 = "invalid IPv4 address";
constexpr std::string_view invalid_ipv6 = "invalid IPv6 address";
constexpr std::string_view invalid_domain_character = "invalid domain character";
constexpr std::string_view invalid_idn = "invalid international domain name";
constexpr std::string_view unexplained = "invalid URL";

using Failure = std::optional<std::string_view>;

using ascii::is_digit;

bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_special_scheme(std::string_view scheme) noexcept {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// The parser drops leading and trailing C0 controls and spaces, and every tab
// and line break inside.
std::string cleaned(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// The lower-case scheme, and the text moved past its ':'; none when the text
// does not start with one.
std::optional<std::string> take_scheme(std::string_view& text) {
    if (text.empty() || !is_alpha(text[0])) return std::nullopt;
    std::size_t end = 1;
    while (end < text.size() && (is_alpha(text[end]) || is_digit(text[end]) || text[end] == '+' ||
                                 text[end] == '-' || text[end] == '.')) {
        ++end;
    }
    if (end == text.size() || text[end] != ':') return std::nullopt;
    std::string scheme(text.substr(0, end));
    for (char& c : scheme) c = ascii::to_lower(c);
    text.remove_prefix(end + 1);
    return scheme;
}

bool starts_with_two_slashes(std::string_view text) noexcept {
    auto slash = [](char c) { return c == '/' || c == '\\'; };
    return text.size() >= 2 && slash(text[0]) && slash(text[1]);
}

// The parser's verdict on one host, given alone.
bool host_parses(std::string_view host, bool special) {
    auto url = ada::parse(special ? "http://h/" : "foo://h/");
    return url && url->set_hostname(host);
}

// Why a host that does not parse fails, in the order in which the parser
// checks: brackets, then (special URLs) UTF-8 and IDNA processing, forbidden
// characters, and last the IPv4 reading of a name that ends in a number.
std::string_view host_failure(std::string_view host, bool special) {
    if (host.starts_with('[')) return invalid_ipv6;
    if (!special) return invalid_domain_character;
    const std::string decoded = ada::unicode::percent_decode(host, host.find('%'));
    const std::string domain = ada::idna::to_ascii(decoded);
    if (domain.empty()) return invalid_idn;
    if (ada::idna::contains_forbidden_domain_code_point(domain)) return invalid_domain_character;
    return invalid_ipv4;
}

Failure check_host(std::string_view host, bool special) {
    if (host.empty() || host_parses(host, special)) return std::nullopt;
    return host_failure(host, special);
}

// Leading zeros are allowed, so only the value is bounded.
bool is_valid_port(std::string_view port) noexcept {
    unsigned value = 0;
    for (char c : port) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return false;
    }
    return true;
}

// Userinfo, host and port, between the slashes and the path.
Failure check_authority(std::string_view authority, bool special) {
    const std::size_t at = authority.rfind('@');
    const std::string_view host_and_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (at != std::string_view::npos && host_and_port.empty()) return empty_host;

    // The port starts at the first ':' outside an IPv6 address's brackets.
    std::size_t colon = std::string_view::npos;
    bool inside_brackets = false;
    for (std::size_t i = 0; i < host_and_port.size() && colon == std::string_view::npos; ++i) {
        const char c = host_and_port[i];
        if (c == ':' && !inside_brackets) colon = i;
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
    }
    const std::string_view host = host_and_port.substr(0, colon);
    if (host.empty() && (colon != std::string_view::npos || special)) return empty_host;
    if (Failure failure = check_host(host, special)) return failure;
    if (colon != std::string_view::npos && !is_valid_port(host_and_port.substr(colon + 1))) return invalid_port;
    return std::nullopt;
}

// A file URL's host has no userinfo or port; a drive letter in its place
// ("file://C:/x") is the first path segment instead.
Failure check_file_host(std::string_view host) {
    const bool drive_letter = host.size() == 2 && is_alpha(host[0]) && (host[1] == ':' || host[1] == '|');
    if (drive_letter) return std::nullopt;
    return check_host(host, true);
}

}  // namespace

std::string_view refusal_reason(std::string_view input, const BaseFacts* base) {
    const std::string text = cleaned(input);
    std::string_view rest = text;
    std::optional<std::string> scheme = take_scheme(rest);
    if (!scheme) {
        if (base == nullptr) return relative_without_base;
        if (base->opaque_path && !rest.starts_with('#')) return relative_with_opaque_base;
        scheme = std::string(base->scheme);
    }
    const bool special = is_special_scheme(*scheme);
    Failure failure;
    if (*scheme == "file") {
        if (starts_with_two_slashes(rest)) {
            rest.remove_prefix(2);
            failure = check_file_host(rest.substr(0, rest.find_first_of("/\\?#")));
        }
    } else if (special) {
        // Any run of slashes leads to the authority. (Against a base of the
        // same scheme fewer than two make a path, which never fails.)
        rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
        failure = check_authority(rest.substr(0, rest.find_first_of("/\\?#")), true);
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        failure = check_authority(rest.substr(0, rest.find_first_of("/?#")), false);
    }
    return failure.value_or(unexplained);
}

}  // namespace morvex::http::detail
