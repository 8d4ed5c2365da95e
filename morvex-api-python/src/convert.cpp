#include "convert.hpp"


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

ListBuilder::~ListBuilder() {
    for (PyObject* item : items_) Py_DECREF(item);
}

PyObject* ListBuilder::finish() {
    PyObject* list = require(PyList_New(static_cast<Py_ssize_t>(items_.size())));
    for (std::size_t i = 0; i < items_.size(); ++i) PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), items_[i]);
    items_.clear();
    return list;
}

}  // namespace morvex::py
