// What one call's results share: member names, and values seen lately.
#pragma once

#include <Python.h>

#include <string_view>

#include "recent_values.hpp"
#include "str_cache.hpp"

namespace morvex::py {

struct ValueCaches {
    StrCache keys{8192, 256};
    RecentTexts texts;
    RecentNumbers numbers;

    PyObject* key(std::string_view text) { return keys.get(text); }
};

}  // namespace morvex::py
