/*
 * Formats a status code with its reason phrase, or a placeholder when the code is unknown.
 */
#include "morvex/http/status.hpp"

#include <fmt/format.h>

namespace morvex::http {

std::string status_text(int code) {
    return fmt::format("{} {}", code, reason_phrase(code).value_or("<unknown status code>"));
}

}  // namespace morvex::http
