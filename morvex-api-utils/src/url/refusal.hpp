// Why the URL parser refused a text. The parser says only that it did, while
// users read the reason behind "builder error: ", so the text is walked here
// the way the parser walks it, up to the part that fails, and the parser is
// asked again about that part alone.
#pragma once

#include <string_view>

namespace morvex::http::detail {

// The URL that a reference is resolved against.
struct BaseFacts {
    std::string_view scheme;
    bool opaque_path = false;
};

// For a text that the parser refused (resolved against the base when there
// is one): "relative URL without a base", "relative URL with a
// cannot-be-a-base base", "empty host", "invalid port number", "invalid IPv4
// address", "invalid IPv6 address", "invalid domain character" or "invalid
// international domain name". "invalid URL" when no part of it fails by
// itself.
std::string_view refusal_reason(std::string_view input, const BaseFacts* base);

}  // namespace morvex::http::detail
