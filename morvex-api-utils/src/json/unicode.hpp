// Unicode property lookups used by the debug rendering of texts.
#pragma once

#include <cstddef>

namespace morvex::json::detail {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Generated into unicode_tables.cpp by tools/gen_unicode_tables.py.
extern const CodePointRange kDebugEscapedRanges[];
extern const std::size_t kDebugEscapedRangeCount;

// True for characters written as \u{hex}: not printable, or Grapheme_Extend.
bool is_debug_escaped(char32_t code_point) noexcept;

}  // namespace morvex::json::detail
