// ASCII character classes shared by the readers of JSON, URLs and HTTP heads.
#pragma once

#include <algorithm>
#include <string_view>

namespace morvex::ascii {

inline bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

inline char to_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return to_lower(x) == to_lower(y); });
}

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
inline int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace morvex::ascii
