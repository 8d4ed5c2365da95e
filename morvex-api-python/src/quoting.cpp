#include "quoting.hpp"

#include <fmt/format.h>

#include "morvex/json/escape.hpp"
#include "morvex/json/utf8.hpp"

namespace morvex::py {

std::string quote_path(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (json::is_valid_utf8(bytes)) return json::debug_quoted(bytes);
    // A path that is not UTF-8: printable ASCII as it is, every other byte as \xNN.
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("\\x{:02x}", c);
        }
    }
    out += '"';
    return out;
}

}  // namespace morvex::py
