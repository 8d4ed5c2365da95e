// The JSON facility: value type, strict reader, compact writer, debug
// rendering, typed records and the text helpers they share.
#pragma once

#include "morvex/json/builder.hpp"
#include "morvex/json/debug.hpp"
#include "morvex/json/escape.hpp"
#include "morvex/json/number_format.hpp"
#include "morvex/json/reader.hpp"
#include "morvex/json/record.hpp"
#include "morvex/json/utf8.hpp"
#include "morvex/json/value.hpp"
#include "morvex/json/value_builder.hpp"
#include "morvex/json/writer.hpp"
