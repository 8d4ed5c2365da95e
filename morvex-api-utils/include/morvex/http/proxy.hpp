// Proxies chosen from the environment the way command-line tools choose them:
// HTTP_PROXY / HTTPS_PROXY / ALL_PROXY (or their lower-case forms) with the
// exclusions of NO_PROXY. Read once when a client is built.
//
// Proxy URLs may carry credentials: nothing here logs or renders them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvex/url/url.hpp"

namespace morvex::http {

// The value of an environment variable, or none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Looks variables up in this process's environment.
std::optional<std::string> process_environment(std::string_view name);

// The hosts that are reached directly: a comma-separated list of "*",
// IP addresses, CIDR blocks ("10.0.0.0/8", "fd00::/8") and domains
// ("example.com" or ".example.com", each matching the domain and every
// subdomain).
class NoProxy {
public:
    static NoProxy parse(std::string_view list);

    bool matches(const Url& url) const;

private:
    struct IpBlock {
        bool ipv6 = false;
        std::array<std::uint8_t, 16> address{};
        unsigned prefix_bits = 0;
    };

    bool everything_ = false;
    std::vector<IpBlock> blocks_;
    std::vector<std::string> domains_;  // lower-case, without a leading '.'
};

class ProxySettings {
public:
    // ALL_PROXY serves http and https URLs unless HTTP_PROXY (http) or
    // HTTPS_PROXY (https) names another. Each upper-case variable falls back
    // to its lower-case form when it is unset, empty or unusable. A value
    // without "scheme://" is an http proxy; schemes other than http, https,
    // socks5 and socks5h are ignored. When REQUEST_METHOD is set the process
    // is a CGI program, whose HTTP_PROXY a client's "Proxy:" header can set,
    // so HTTP_PROXY is ignored there (with a WARN event) and only http_proxy
    // is read.
    static ProxySettings from_environment(const EnvLookup& lookup);

    // The proxy for this URL as "scheme://[userinfo@]host:port", or none
    // to connect directly.
    std::optional<std::string> proxy_for(const Url& url) const;

private:
    std::optional<std::string> http_;
    std::optional<std::string> https_;
    NoProxy no_proxy_;
};

}  // namespace morvex::http
