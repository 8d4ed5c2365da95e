// Texts inside JSON and inside debug renderings.
#pragma once

#include <string>
#include <string_view>

namespace morvex::json {

// Appends `text` as a JSON string with its quotes: '"' and '\\' escaped,
// \b \f \n \r \t, other C0 controls as \u00xx; 0x7F and non-ASCII raw.
void append_json_string(std::string& out, std::string_view text);

// Appends `text` quoted for logs and messages: '"' and '\\' escaped, \t \r \n
// \0, and \u{hex} for non-printable and combining (Grapheme_Extend)
// characters; everything else, including '\'', as it is. Invalid UTF-8 bytes
// show as U+FFFD.
void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quoted(std::string_view text);

}  // namespace morvex::json
