// str objects from UTF-8 that the reader has already validated.
#pragma once

#include <Python.h>

#include <string_view>

namespace morvex::py {

// A new reference; throws PythonErrorSet on failure.
PyObject* new_str(std::string_view utf8);

// Whether `str` holds exactly the text of `utf8`; false for malformed UTF-8.
bool str_equals_utf8(PyObject* str, std::string_view utf8) noexcept;

}  // namespace morvex::py
