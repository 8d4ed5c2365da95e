#include "convert.hpp"

#include <cstring>

namespace morvex::py {
namespace {

PyObject* array_to_list(const json::Array& array, ValueCaches& caches) {
    OwnedRef list = require_new(PyList_New(static_cast<Py_ssize_t>(array.size())));
    for (std::size_t i = 0; i < array.size(); ++i) {
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), convert_value_to_pyobject(array[i], caches));
    }
    return list.release();
}

}  // namespace

PyObject* object_to_dict(const json::Object& object, ValueCaches& caches) {
    OwnedRef dict = require_new(PyDict_New());
    for (const json::Member& member : object) {
        OwnedRef key = OwnedRef::steal(caches.key(member.key));
        OwnedRef value = OwnedRef::steal(convert_value_to_pyobject(member.value, caches));
        require_ok(PyDict_SetItem(dict.get(), key.get(), value.get()));
    }
    return dict.release();
}

PyObject* convert_value_to_pyobject(const json::Value& value, ValueCaches& caches) {
    switch (value.type()) {
        case json::Value::Type::Null: return Py_NewRef(Py_None);
        case json::Value::Type::Bool: return Py_NewRef(value.as_bool() ? Py_True : Py_False);
        case json::Value::Type::Number: return require(caches.numbers.get(value.as_number()));
        case json::Value::Type::String: return caches.texts.get(value.as_string());
        case json::Value::Type::Array: return array_to_list(value.as_array(), caches);
        case json::Value::Type::Object: return object_to_dict(value.as_object(), caches);
    }
    return require(nullptr);
}

#ifndef Py_GIL_DISABLED

ListBuilder::ListBuilder() : list_(OwnedRef::steal(require(PyList_New(0)))) {}

#else

ListBuilder::ListBuilder() = default;

#endif

ListBuilder::~ListBuilder() {
    for (PyObject* item : items_) Py_DECREF(item);
}

#ifndef Py_GIL_DISABLED

PyObject* ListBuilder::finish() {
    if (!items_.empty()) {
        // What PyList_New(n) would have allocated, given to the list made empty at the start.
        auto* array = static_cast<PyObject**>(PyMem_Malloc(items_.size() * sizeof(PyObject*)));
        if (array == nullptr) {
            PyErr_NoMemory();
            throw PythonErrorSet{};
        }
        std::memcpy(array, items_.data(), items_.size() * sizeof(PyObject*));
        auto* list = reinterpret_cast<PyListObject*>(list_.get());
        list->ob_item = array;
        list->allocated = static_cast<Py_ssize_t>(items_.size());
        Py_SET_SIZE(list, static_cast<Py_ssize_t>(items_.size()));
        items_.clear();
    }
    return list_.release();
}

#else

// Free-threaded lists keep their capacity in a header before the items and
// free the array through it, so a list gets its array only from CPython.
// Making the list first gains nothing there: that collector walks the whole
// heap in one pass.
PyObject* ListBuilder::finish() {
    PyObject* list = require(PyList_New(static_cast<Py_ssize_t>(items_.size())));
    if (!items_.empty()) {
        std::memcpy(reinterpret_cast<PyListObject*>(list)->ob_item, items_.data(), items_.size() * sizeof(PyObject*));
    }
    items_.clear();
    return list;
}

#endif

}  // namespace morvex::py
