// Binds a Python call's arguments to a method's parameter table and converts
// them to C++ values, with the error messages callers see. Every failure
// sets a Python error and throws PythonErrorSet.
#pragma once

#include <Python.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pyref.hpp"

namespace morvex::py {

struct Parameter {
    const char* name;
    bool required;
};

// A method as the binder reports it, e.g. "MorvexAPI.add_tags()".
struct Signature {
    const char* qualified_name;
    std::span<const Parameter> parameters;
};

// Slots are borrowed references, nullptr where the caller gave nothing.
using BoundArguments = std::vector<PyObject*>;

// METH_FASTCALL | METH_KEYWORDS calls.
BoundArguments bind_fastcall(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf,
                             PyObject* kwnames);
// tp_new calls: a positional tuple and an optional keyword dict.
BoundArguments bind_tuple(const Signature& signature, PyObject* args, PyObject* kwargs);

// Conversions. `parameter` names the argument in "argument '{parameter}': ".
std::string to_text(PyObject* value, const char* parameter);
std::optional<std::string> to_optional_text(PyObject* value, const char* parameter);
std::vector<std::string> to_text_list(PyObject* value, const char* parameter);

// Borrowed UTF-8 view of a str (valid while the object lives); raises
// CPython's own encoding error for lone surrogates.
std::string_view utf8_view(PyObject* text);

}  // namespace morvex::py
