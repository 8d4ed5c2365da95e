#include "object_builder.hpp"

#include <cstring>
#include <new>

#include "pyref.hpp"

namespace morvex::py {
namespace {

PyObject* new_number(const json::Number& number) noexcept {
    switch (number.repr()) {
        case json::Number::Repr::U64:
            if (number.u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
                return PyLong_FromLongLong(static_cast<long long>(number.u64()));
            }
            return PyLong_FromUnsignedLongLong(number.u64());
        case json::Number::Repr::I64: return PyLong_FromLongLong(number.i64());
        case json::Number::Repr::F64: return PyFloat_FromDouble(number.f64());
    }
    PyErr_SetString(PyExc_SystemError, "unknown number representation");
    return nullptr;
}

}  // namespace

ObjectBuilder::~ObjectBuilder() {
    for (PyObject* object : pending_) Py_DECREF(object);
}

bool ObjectBuilder::push(PyObject* made) noexcept {
    if (made == nullptr) return false;
    try {
        if (depth_ == 0) {
            finished_.push(made);
        } else {
            pending_.push_back(made);
        }
    } catch (const std::bad_alloc&) {
        Py_DECREF(made);
        PyErr_NoMemory();
        return false;
    }
    return true;
}

bool ObjectBuilder::null() { return push(Py_NewRef(Py_None)); }

bool ObjectBuilder::boolean(bool value) { return push(Py_NewRef(value ? Py_True : Py_False)); }

bool ObjectBuilder::number(const json::Number& value) { return push(new_number(value)); }

bool ObjectBuilder::string(std::string_view text) {
    try {
        return push(texts_.values.get(text));
    } catch (const PythonErrorSet&) {
        return false;
    }
}

bool ObjectBuilder::key(std::string_view text) {
    try {
        return push(texts_.key(text));
    } catch (const PythonErrorSet&) {
        return false;
    }
}

bool ObjectBuilder::begin_array() {
    ++depth_;
    return true;
}

bool ObjectBuilder::end_array(std::size_t count) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
    if (list == nullptr) return false;
    const std::size_t base = pending_.size() - count;
    // The list takes the references the stack held.
    std::memcpy(reinterpret_cast<PyListObject*>(list)->ob_item, pending_.data() + base, count * sizeof(PyObject*));
    pending_.resize(base);
    --depth_;
    return push(list);
}

bool ObjectBuilder::begin_object() {
    ++depth_;
    return true;
}

bool ObjectBuilder::end_object(std::size_t count, std::span<const std::uint32_t> order) {
    PyObject* dict = PyDict_New();
    if (dict == nullptr) return false;
    const std::size_t base = pending_.size() - 2 * count;
    PyObject* const* members = pending_.data() + base;
    for (const std::uint32_t i : order) {
        if (PyDict_SetItem(dict, members[2 * i], members[2 * i + 1]) < 0) {
            Py_DECREF(dict);
            return false;
        }
    }
    for (std::size_t i = 0; i < 2 * count; ++i) Py_DECREF(members[i]);
    pending_.resize(base);
    --depth_;
    return push(dict);
}

}  // namespace morvex::py
