// UTF-8 checks and lossy decoding of response bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvex::json {

bool is_valid_utf8(std::string_view bytes) noexcept;

// The end of the longest run of whole, well-formed sequences from `from`
// (which starts a sequence): bytes.size() when the rest is valid.
std::size_t valid_utf8_end(std::string_view bytes, std::size_t from) noexcept;

// Bytes to valid UTF-8 text: each maximal invalid subsequence (the longest
// start of a well-formed sequence, or else a single byte) becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// The same in place; valid input is left untouched and not copied.
void make_valid_utf8(std::string& bytes);

}  // namespace morvex::json
