// Percent-encode sets of URLs. Every set holds the C0 controls and every
// byte above 0x7E, so non-ASCII text is always written as its UTF-8 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::http::detail {

// A 256-bit membership table with one bit per byte value, built at compile time; sets grow only
// through with, which copies, so each named set below holds every byte of the set it was made
// from.
class EncodeSet {
public:
    constexpr EncodeSet() {
        for (unsigned byte = 0; byte < 0x20; ++byte) add(byte);
        for (unsigned byte = 0x7F; byte < 0x100; ++byte) add(byte);
    }

    constexpr EncodeSet with(std::string_view extra) const {
        EncodeSet result = *this;
        for (char c : extra) result.add(static_cast<unsigned char>(c));
        return result;
    }

    constexpr bool contains(unsigned char byte) const noexcept {
        // Word byte/64 holds the bit at position byte%64; for '{' (123) that is word 1, bit 59.
        return (bits_[byte >> 6] >> (byte & 63)) & 1;
    }

private:
    constexpr void add(unsigned byte) { bits_[byte >> 6] |= std::uint64_t{1} << (byte & 63); }

    std::array<std::uint64_t, 4> bits_{};
};

inline constexpr EncodeSet c0_control_set{};
// The sets form chains: path_set holds all of query_set plus "?`{}", and userinfo_set holds all of
// path_set plus its own extra characters.
inline constexpr EncodeSet fragment_set = c0_control_set.with(" \"<>`");
inline constexpr EncodeSet query_set = c0_control_set.with(" \"#<>");
inline constexpr EncodeSet special_query_set = query_set.with("'");
inline constexpr EncodeSet path_set = query_set.with("?`{}");
inline constexpr EncodeSet userinfo_set = path_set.with("/:;=@[\\]^|");

inline void append_encoded(std::string& out, unsigned char byte, const EncodeSet& set) {
    if (!set.contains(byte)) {
        out += static_cast<char>(byte);
        return;
    }
    // Upper-case hex digits, so a space in the set becomes "%20" and byte 0xE9 becomes "%E9".
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

}  // namespace morvex::http::detail
