// Results to built-in Python objects: dicts, lists, str, int, float, bool,
// None. Member names, and short texts and numbers that repeat, are made once
// per call and shared.
#pragma once

#include <Python.h>

#include <vector>

#include "morvex/json/json.hpp"
#include "pyref.hpp"
#include "value_caches.hpp"

namespace morvex::py {

// A new reference, or throws PythonErrorSet with a Python error set.
PyObject* convert_value_to_pyobject(const json::Value& value, ValueCaches& caches);

// An object's members as a dict whose keys come in ascending byte order.
PyObject* object_to_dict(const json::Object& object, ValueCaches& caches);

// A record as a dict, through its JSON form.
template <class Record>
PyObject* serialize_struct_to_py_dict(const Record& record, ValueCaches& caches) {
    json::Value value = json::to_value(record);
    const json::Object* object = value.if_object();
    if (object == nullptr) {
        PyErr_SetString(PyExc_TypeError, "Serialized value is not a JSON object");
        throw PythonErrorSet{};
    }
    return object_to_dict(*object, caches);
}

// Collects converted items and hands them over as one list of final size;
// whatever was collected is released if the call fails first. The list
// itself is made first, so that the cyclic collector meets it before the
// items (it then walks the result once, parents before children); on
// free-threaded builds it is made at the end, with an array of CPython's.
class ListBuilder {
public:
    ListBuilder();  // throws PythonErrorSet
    ListBuilder(const ListBuilder&) = delete;
    ListBuilder& operator=(const ListBuilder&) = delete;
    ~ListBuilder();

    void reserve(std::size_t count) { items_.reserve(count); }
    void push(PyObject* item) { items_.push_back(item); }  // steals
    PyObject* finish();

private:
    OwnedRef list_;  // unused on free-threaded builds
    std::vector<PyObject*> items_;
};

// The list rule: records converted in order, all or nothing.
template <class Record>
PyObject* records_to_list(const std::vector<Record>& records) {
    ValueCaches caches;
    ListBuilder list;
    list.reserve(records.size());
    for (const Record& record : records) list.push(serialize_struct_to_py_dict(record, caches));
    return list.finish();
}

}  // namespace morvex::py
