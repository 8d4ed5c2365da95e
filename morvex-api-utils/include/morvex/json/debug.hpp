// The one-line debug rendering of a value, for logs:
//   Null, Bool(true), Number(1.5), String("text"), Array [..], Object {"k": ..}
#pragma once

#include <string>

#include "morvex/json/value.hpp"

namespace morvex::json {

void append_debug(std::string& out, const Value& value);
std::string debug_string(const Value& value);

}  // namespace morvex::json
