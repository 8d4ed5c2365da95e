// ASCII character classes shared by the readers of JSON and URLs.
#pragma once

namespace morvex::ascii {

inline bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
inline int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace morvex::ascii
