// Compact JSON text of a value: no whitespace, object members in ascending
// byte order of their keys, numbers as number_format.hpp lays them out.
#pragma once

#include <string>

#include "morvex/json/value.hpp"

namespace morvex::json {

void append_json(std::string& out, const Value& value);
void append_json(std::string& out, const Object& object);
std::string to_json(const Value& value);

}  // namespace morvex::json
