// Punycode (RFC 3492): the ASCII form of one non-ASCII domain label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::http::detail {

// Encodes the code points of one label, without the "xn--" prefix; none when
// the label is too long to encode.
std::optional<std::string> punycode_encode(std::u32string_view label);

}  // namespace morvex::http::detail
