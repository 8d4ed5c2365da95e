// Safe wording for the TOML reader's syntax errors.
#pragma once

#include <string>
#include <string_view>

namespace morvex::config {

// Rewrites a syntax-error description of the TOML reader into text that
// cannot carry any of the document's contents. The reader quotes what it
// saw (characters, number literals, key names), and the document holds API
// tokens, so the result is assembled only from the known wordings below;
// anything unrecognised shrinks to the parsing context or a generic phrase.
std::string describe_toml_syntax_error(std::string_view description);

}  // namespace morvex::config
