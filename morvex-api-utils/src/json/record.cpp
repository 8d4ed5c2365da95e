// The record routines' messages (built only when a read fails).
#include <fmt/format.h>

#include "morvex/json/record.hpp"

namespace morvex::json::detail {

std::string duplicate_field_message(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

std::string missing_field_message(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string invalid_length_message(std::size_t found, std::string_view record, std::size_t expected) {
    return fmt::format("invalid length {}, expected struct {} with {} element{}", found, record, expected,
                       expected == 1 ? "" : "s");
}

}  // namespace morvex::json::detail
