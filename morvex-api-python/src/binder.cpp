/*
 * Implements argument binding for the fastcall and tuple-plus-dict calling conventions, and the
 * text conversions. Both binders follow the same steps: check the positional count, fill slots
 * from positionals, bind keywords by name, then check the required slots. Because of that order,
 * too many positionals and duplicate or unknown keywords are reported before missing arguments.
 * Each failure path sets a Python TypeError, or passes an existing error through, and throws
 * PythonErrorSet.
 */
#include "binder.hpp"

#include <fmt/format.h>

#include "exceptions.hpp"

namespace morvex::py {
namespace {

// Returns a new reference, or an empty OwnedRef with a Python error set.
OwnedRef qualname_of(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030B0000
    return OwnedRef::steal(PyType_GetQualName(type));
#else
    // Before 3.11 the qualified name is only reachable as the attribute.
    return OwnedRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__"));
#endif
}

// Falls back to tp_name when the qualified name can't be fetched or encoded, and clears that error
// so only the conversion error reaches the caller.
std::string type_qualname(PyObject* value) {
    OwnedRef name = qualname_of(Py_TYPE(value));
    if (!name) {
        PyErr_Clear();
        return Py_TYPE(value)->tp_name;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (text == nullptr) {
        PyErr_Clear();
        return Py_TYPE(value)->tp_name;
    }
    return std::string(text, static_cast<std::size_t>(size));
}

[[noreturn]] void raise_argument_type_error(const char* parameter, const std::string& message) {
    PyErr_Format(PyExc_TypeError, "argument '%s': %s", parameter, message.c_str());
    throw PythonErrorSet{};
}

[[noreturn]] void raise_not_convertible(PyObject* value, const char* parameter, const char* target) {
    raise_argument_type_error(parameter,
                              fmt::format("'{}' object cannot be converted to '{}'", type_qualname(value), target));
}

// A TypeError from user code (e.g. a sequence's iteration) gets the argument
// prefix and keeps its cause; any other error passes through unchanged.
[[noreturn]] void reraise_with_argument_prefix(const char* parameter) {
    OwnedRef raised = fetch_raised_exception();
    if (raised && PyErr_GivenExceptionMatches(raised.get(), PyExc_TypeError)) {
        OwnedRef text = OwnedRef::steal(PyObject_Str(raised.get()));
        if (!text) throw PythonErrorSet{};
        OwnedRef message = OwnedRef::steal(PyUnicode_FromFormat("argument '%s': %U", parameter, text.get()));
        if (!message) throw PythonErrorSet{};
        // A fresh TypeError is built from the prefixed text, so of the original exception only the
        // cause is copied across.
        OwnedRef replacement = OwnedRef::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
        if (!replacement) throw PythonErrorSet{};
        PyObject* cause = PyException_GetCause(raised.get());  // new reference or NULL
        if (cause != nullptr) PyException_SetCause(replacement.get(), cause);  // steals
        restore_raised_exception(std::move(replacement));
    } else {
        restore_raised_exception(std::move(raised));
    }
    throw PythonErrorSet{};
}

// Example: add_tags has three required parameters out of four, which gives "takes from 3 to 4
// positional arguments".
std::string describe_positional_count(const Signature& signature) {
    std::size_t total = signature.parameters.size();
    std::size_t required = 0;
    for (const Parameter& p : signature.parameters) required += p.required ? 1 : 0;
    if (required == total) return fmt::format("takes {} positional arguments", total);
    return fmt::format("takes from {} to {} positional arguments", required, total);
}

// Scans every slot again, so all missing required names are listed at once, in parameter order.
[[noreturn]] void raise_missing(const Signature& signature, const BoundArguments& slots) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] == nullptr && signature.parameters[i].required) {
            names.push_back(fmt::format("'{}'", signature.parameters[i].name));
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Two names join as 'a' and 'b'; three or more join as 'a', 'b', and 'c'.
        if (i > 0) joined += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        joined += names[i];
    }
    std::string message =
        fmt::format("{} missing {} required positional argument{}: {}", signature.qualified_name, names.size(),
                    names.size() == 1 ? "" : "s", joined);
    PyErr_SetString(PyExc_TypeError, message.c_str());
    throw PythonErrorSet{};
}

// Only too many positionals is checked here; too few shows up later as missing required slots,
// because keywords may still fill them.
void check_positional_count(const Signature& signature, Py_ssize_t given) {
    if (static_cast<std::size_t>(given) <= signature.parameters.size()) return;
    std::string message = fmt::format("{} {} but {} were given", signature.qualified_name,
                                      describe_positional_count(signature), given);
    PyErr_SetString(PyExc_TypeError, message.c_str());
    throw PythonErrorSet{};
}

// A name that isn't a str, or that matches no parameter, is an unexpected keyword. A name whose
// slot is already filled, positionally or by an earlier keyword, raises "got multiple values"; for
// example add_tags("o", org_id="p") does this.
void bind_keyword(const Signature& signature, BoundArguments& slots, PyObject* name, PyObject* value) {
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, signature.parameters[i].name) == 0) {
            if (slots[i] != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", signature.qualified_name,
                             signature.parameters[i].name);
                throw PythonErrorSet{};
            }
            slots[i] = value;
            return;
        }
    }
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", signature.qualified_name, name);
    throw PythonErrorSet{};
}

// Stops at the first gap; raise_missing then reports every missing name.
void check_required(const Signature& signature, const BoundArguments& slots) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] == nullptr && signature.parameters[i].required) raise_missing(signature, slots);
    }
}

}  // namespace

BoundArguments bind_fastcall(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf,
                             PyObject* kwnames) {
    // PyVectorcall_NARGS strips the offset flag from nargsf. The keyword values follow the
    // positionals in args, one per name in kwnames, which is why the value is read as args[given +
    // i].
    Py_ssize_t given = PyVectorcall_NARGS(nargsf);
    check_positional_count(signature, given);
    // nullptr marks a parameter the caller didn't give. The count check above guarantees that
    // every positional index fits.
    BoundArguments slots(signature.parameters.size(), nullptr);
    for (Py_ssize_t i = 0; i < given; ++i) slots[static_cast<std::size_t>(i)] = args[i];
    if (kwnames != nullptr) {
        Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < count; ++i) {
            bind_keyword(signature, slots, PyTuple_GET_ITEM(kwnames, i), args[given + i]);
        }
    }
    check_required(signature, slots);
    return slots;
}

BoundArguments bind_tuple(const Signature& signature, PyObject* args, PyObject* kwargs) {
    // args may be null; that counts as zero positionals.
    Py_ssize_t given = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
    check_positional_count(signature, given);
    BoundArguments slots(signature.parameters.size(), nullptr);
    for (Py_ssize_t i = 0; i < given; ++i) slots[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
    // PyDict_Next yields borrowed names and values in the dict's insertion order.
    if (kwargs != nullptr) {
        Py_ssize_t position = 0;
        PyObject* name = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &position, &name, &value)) bind_keyword(signature, slots, name, value);
    }
    check_required(signature, slots);
    return slots;
}

// CPython caches the UTF-8 buffer inside the str, so the view stays valid while the caller keeps
// the object alive.
std::string_view utf8_view(PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) throw PythonErrorSet{};
    return {data, static_cast<std::size_t>(size)};
}

std::string to_text(PyObject* value, const char* parameter) {
    if (!PyUnicode_Check(value)) raise_not_convertible(value, parameter, "str");
    return std::string(utf8_view(value));
}

std::optional<std::string> to_optional_text(PyObject* value, const char* parameter) {
    // An absent argument (a nullptr slot) and an explicit None both become nullopt.
    if (value == nullptr || value == Py_None) return std::nullopt;
    return to_text(value, parameter);
}

std::vector<std::string> to_text_list(PyObject* value, const char* parameter) {
    // A str is itself a sequence of str, so it is refused first; otherwise "abc" would bind as
    // ["a", "b", "c"].
    if (PyUnicode_Check(value)) {
        raise_argument_type_error(parameter, "a str is not accepted as a sequence of str (pass a list or tuple)");
    }
    if (!PySequence_Check(value)) raise_not_convertible(value, parameter, "Sequence");
    // A sequence without a usable length still works, because iteration decides the contents; the
    // size only sizes the reservation.
    Py_ssize_t size_hint = PySequence_Size(value);
    if (size_hint < 0) {
        PyErr_Clear();  // only a capacity hint
        size_hint = 0;
    }
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(size_hint));
    // Iterating instead of indexing runs the object's own __iter__. A TypeError raised there, or
    // from any next step, gets the argument prefix.
    OwnedRef iterator = OwnedRef::steal(PyObject_GetIter(value));
    if (!iterator) reraise_with_argument_prefix(parameter);
    while (true) {
        OwnedRef item = OwnedRef::steal(PyIter_Next(iterator.get()));
        // A null item with no error set means the iterator is exhausted.
        if (!item) {
            if (PyErr_Occurred()) reraise_with_argument_prefix(parameter);
            break;
        }
        // A non-str item fails with "cannot be converted to 'str'" under this parameter's name.
        items.push_back(to_text(item.get(), parameter));
    }
    return items;
}

}  // namespace morvex::py
