// Status codes as messages name them: "404 Not Found".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::http {

// The registered reason phrase; none for numbers without one.
std::optional<std::string_view> reason_phrase(int code) noexcept;

// The number, a space and its reason phrase, or "<unknown status code>" in
// place of the phrase: "404 Not Found", "599 <unknown status code>".
std::string status_text(int code);

constexpr bool is_client_error(int code) noexcept { return code >= 400 && code <= 499; }
constexpr bool is_server_error(int code) noexcept { return code >= 500 && code <= 599; }

}  // namespace morvex::http
