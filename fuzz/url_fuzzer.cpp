// URLs: API hosts with a path, and redirect targets resolved against them.
// The input is a URL, or a base and a reference split at the first NUL byte.
// A refused text must be refused for one of the reasons users are told, and
// an accepted one must come out as printable ASCII that reads back as itself
// (a redirect resolves against that text, and the request is sent to it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "morvex/url/url.hpp"

using morvex::http::HostKind;
using morvex::http::parse_url;
using morvex::http::Url;

namespace {

bool is_known_reason(std::string_view reason) {
    for (std::string_view known :
         {"relative URL without a base", "relative URL with a cannot-be-a-base base", "empty host",
          "invalid port number", "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
          "invalid international domain name"}) {
        if (reason == known) return true;
    }
    return false;
}

void check(const morvex::Result<Url>& url, std::string_view input) {
    if (!url) {
        fuzz::require(is_known_reason(url.error().message()), "refused for an unnamed reason",
                      std::string(url.error().message()) + " <- " + std::string(input));
        return;
    }
    const std::string& text = url->serialize();
    for (unsigned char c : text) fuzz::require(c >= 0x20 && c < 0x7F, "URL text not printable ASCII", text);
    fuzz::require(text.starts_with(std::string(url->scheme()) + ":"), "scheme not at the start", text);
    if (url->is_special()) fuzz::require(url->host_kind() != HostKind::None, "special URL without a host", text);
    fuzz::require((url->host_kind() == HostKind::None || url->host_kind() == HostKind::Empty) == url->host().empty(),
                  "host kind disagrees with the host", text);
    fuzz::require(url->path_and_query().starts_with(url->path()), "request target without the path", text);

    auto again = parse_url(text);
    fuzz::require(again.has_value(), "URL text does not read back", text);
    fuzz::require(again->serialize() == text, "URL text reads back as another", text + " -> " + again->serialize());
    fuzz::require(again->host() == url->host() && again->port() == url->port() &&
                      again->username() == url->username() && again->password() == url->password(),
                  "parts change when read back", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos) {
        check(parse_url(input), input);
        return 0;
    }
    auto base = parse_url(input.substr(0, split));
    check(base, input);
    if (base) check(base->join(input.substr(split + 1)), input);
    return 0;
}
