// Where the items of an array end, found while the text arrives: a scan that
// knows strings and escapes and counts brackets, and nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvex::json {

class ItemEnds {
public:
    // Items are the values whose closing bracket brings the nesting back to
    // `item_depth` (2 for the elements of an array in the top-level object).
    explicit ItemEnds(int item_depth) noexcept : item_depth_(item_depth) {}

    // Scans what was added to the text since the last call: the same bytes
    // at the front each time, possibly at another address.
    void scan(std::string_view text) noexcept;

    // Just past the closing bracket of the last item found, or 0. Within a
    // well-formed text it ends a whole item; a strict reader reading an item
    // that ends at or before it fails or stops exactly there.
    std::size_t last_end() const noexcept { return last_end_; }

private:
    void take(const char* data, std::size_t at) noexcept;  // one byte that may matter
    // The brackets of one block outside strings, in text order from `at`.
    void count_brackets(std::size_t at, std::uint64_t opening, std::uint64_t closing) noexcept;

    int item_depth_;
    int depth_ = 0;
    bool in_string_ = false;
    std::size_t scanned_ = 0;
    std::size_t last_end_ = 0;
};

}  // namespace morvex::json
