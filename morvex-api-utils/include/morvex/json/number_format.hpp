// Numbers as JSON text. Integers are exact; a double is written with the
// shortest digits that read back to the same value, laid out as
//   0.000ddd           when the decimal exponent k (x = 0.d1..dn * 10^k) is in (-5, 0]
//   ddd.ddd / ddd000.0  when k is in (0, 16]
//   d.ddde-7 / 1e16     otherwise
// so 100.0, 0.00001, 1e-7, 1000000000000000.0, 1e16, -0.0.
#pragma once

#include <string>

#include "morvex/json/value.hpp"

namespace morvex::json {

// Precondition: finite.
void append_double(std::string& out, double value);
void append_number(std::string& out, const Number& number);
std::string format_number(const Number& number);

}  // namespace morvex::json
