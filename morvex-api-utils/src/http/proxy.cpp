#include "morvex/http/proxy.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "morvex/log.hpp"

namespace morvex::http {
namespace {

bool is_supported_proxy_scheme(std::string_view scheme) noexcept {
    return scheme == "http" || scheme == "https" || scheme == "socks5" || scheme == "socks5h";
}

// The proxy in the one form the transport takes: scheme, credentials, host
// and an explicit port. None when the value cannot name a proxy.
std::optional<std::string> normalise_proxy(std::string_view value) {
    std::string text(value);
    // A bare "proxy.local:3128" is read as an http proxy.
    if (text.find("://") == std::string::npos) text.insert(0, "http://");
    Result<Url> url = parse_url(text);
    if (!url || !is_supported_proxy_scheme(url->scheme()) || url->host().empty()) return std::nullopt;
    // 1080 fills in only when port_or_default knows no port for the scheme.
    const std::uint16_t port = url->port_or_default().value_or(1080);
    std::string out = fmt::format("{}://", url->scheme());
    // An empty username with a password still yields ":password@".
    if (!url->username().empty() || !url->password().empty()) {
        out += url->username();
        if (!url->password().empty()) fmt::format_to(std::back_inserter(out), ":{}", url->password());
        out += '@';
    }
    fmt::format_to(std::back_inserter(out), "{}:{}", url->host(), port);
    return out;
}

// An empty variable counts as unset, so it does not hide the other spelling.
std::optional<std::string> non_empty(const EnvLookup& lookup, std::string_view name) {
    std::optional<std::string> value = lookup(name);
    if (value && value->empty()) value.reset();
    return value;
}

std::optional<std::string> proxy_from(const EnvLookup& lookup, std::string_view name) {
    std::optional<std::string> value = non_empty(lookup, name);
    return value ? normalise_proxy(*value) : std::nullopt;
}

// The upper-case name wins; if it is unset, empty or cannot be normalised, the lower-case name is
// tried.
std::optional<std::string> proxy_from(const EnvLookup& lookup, std::string_view upper, std::string_view lower) {
    if (auto proxy = proxy_from(lookup, upper)) return proxy;
    return proxy_from(lookup, lower);
}

}  // namespace

// The value is copied out of getenv's buffer, so later environment changes do not affect it.
std::optional<std::string> process_environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

ProxySettings ProxySettings::from_environment(const EnvLookup& lookup) {
    ProxySettings settings;
    // Computed once and used only where a scheme-specific proxy is missing.
    const std::optional<std::string> all = proxy_from(lookup, "ALL_PROXY", "all_proxy");

    // A CGI program's HTTP_PROXY may come from a request's "Proxy:" header.
    if (lookup("REQUEST_METHOD").has_value()) {
        // Only the upper-case name is ignored under CGI; lower-case http_proxy is still read
        // below.
        if (non_empty(lookup, "HTTP_PROXY")) {
            log::warn(log::target::api_client, "HTTP_PROXY environment variable ignored in CGI");
        }
        settings.http_ = proxy_from(lookup, "http_proxy");
    } else {
        settings.http_ = proxy_from(lookup, "HTTP_PROXY", "http_proxy");
    }
    settings.https_ = proxy_from(lookup, "HTTPS_PROXY", "https_proxy");
    // ALL_PROXY applies only when the specific variables yielded no usable proxy.
    if (!settings.http_) settings.http_ = all;
    if (!settings.https_) settings.https_ = all;

    // NO_PROXY is preferred over no_proxy; when both are unset or empty the default list is kept.
    std::optional<std::string> no_proxy = non_empty(lookup, "NO_PROXY");
    if (!no_proxy) no_proxy = non_empty(lookup, "no_proxy");
    if (no_proxy) settings.no_proxy_ = NoProxy::parse(*no_proxy);
    return settings;
}

// URLs with schemes other than http and https never get a proxy.
std::optional<std::string> ProxySettings::proxy_for(const Url& url) const {
    const std::optional<std::string>* proxy = nullptr;
    if (url.scheme() == "http") proxy = &http_;
    if (url.scheme() == "https") proxy = &https_;
    if (proxy == nullptr || !*proxy || no_proxy_.matches(url)) return std::nullopt;
    return **proxy;
}

}  // namespace morvex::http
