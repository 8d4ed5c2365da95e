/*
 * Checks and repairs UTF-8 text with scalar loops only. skip_ascii tests 8 bytes at a time for a
 * top bit and then walks byte by byte to the exact position; detail::utf8_sequence_length judges
 * each multibyte sequence it stops at. is_valid_utf8 stops at the first rejected sequence, and
 * decode_utf8_lossy writes kReplacement for each bad subpart and copies the rest.
 */
#include "morvex/json/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "json_utf8_sequence.hpp"

namespace morvex::json {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Index of the first byte >= 0x80 at or after `from`, or the size.
std::size_t skip_ascii(const unsigned char* p, std::size_t size, std::size_t from) noexcept {
    std::size_t i = from;
    while (i + 8 <= size) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p + i, 8);
        // Any high bit ends the word loop; the byte loop below then finds which byte it was.
        if (chunk & 0x8080808080808080ULL) break;
        i += 8;
    }
    while (i < size && p[i] < 0x80) ++i;
    return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    for (;;) {
        i = skip_ascii(p, size, i);
        if (i >= size) return true;
        std::size_t length = detail::utf8_sequence_length(p + i, size - i);
        // A length of 0 means the bytes at i do not start a well-formed sequence.
        if (length == 0) return false;
        i += length;
    }
}

void make_valid_utf8(std::string& bytes) {
    // Valid text is left untouched, with no new allocation.
    if (is_valid_utf8(bytes)) return;
    bytes = decode_utf8_lossy(bytes);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::string out;
    // Headroom for growth: one bad byte becomes three replacement bytes. 80 input bytes reserve
    // 90.
    out.reserve(size + size / 8);
    std::size_t i = 0;
    while (i < size) {
        std::size_t ascii_end = skip_ascii(p, size, i);
        out.append(bytes.data() + i, ascii_end - i);
        i = ascii_end;
        if (i >= size) break;
        std::size_t length = detail::utf8_sequence_length(p + i, size - i);
        if (length > 0) {
            out.append(bytes.data() + i, length);
            i += length;
        } else {
            out += kReplacement;
            // One replacement covers the whole maximal subpart, so a truncated sequence yields
            // one, not one per byte; the loop needs this step to be at least 1 to advance.
            i += detail::utf8_maximal_subpart(p + i, size - i);
        }
    }
    return out;
}

}  // namespace morvex::json
