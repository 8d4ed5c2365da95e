#include "morvex/json/item_ends.hpp"

#include <cstring>

namespace morvex::json {

void ItemEnds::scan(std::string_view text) noexcept {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = scanned_;
    while (i < size) {
        if (in_string_) {
            // Most bytes of a page are inside strings: find the next quote in
            // one library call, then look back for the backslashes before it.
            const void* quote = std::memchr(data + i, '"', size - i);
            if (quote == nullptr) {
                i = size;
                break;
            }
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
            std::size_t backslashes = 0;
            while (at - backslashes > string_start_ + 1 && data[at - backslashes - 1] == '\\') ++backslashes;
            i = at + 1;
            if (backslashes % 2 == 0) in_string_ = false;
            continue;
        }
        switch (data[i]) {
            case '"':
                in_string_ = true;
                string_start_ = i;
                break;
            case '{':
            case '[': ++depth_; break;
            case '}':
            case ']':
                if (--depth_ == item_depth_) last_end_ = i + 1;
                break;
            default: break;
        }
        ++i;
    }
    scanned_ = i;
}

}  // namespace morvex::json
