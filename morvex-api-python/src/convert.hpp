// Results to built-in Python objects: dicts, lists, str, int, float, bool,
// None. Keys that repeat across items are made once per call.
#pragma once

#include <Python.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "morvex/json.hpp"
#include "morvex/log.hpp"
#include "pyref.hpp"

namespace morvex::py {

// Dict keys made during one call, shared by every item of that call.
class KeyCache {
public:
    // A new reference to the str for `key`.
    PyObject* key(std::string_view key);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    static constexpr std::size_t capacity = 8192;  // bounds what odd data can make us keep
    std::unordered_map<std::string, OwnedRef, Hash, std::equal_to<>> keys_;
};

// A new reference, or throws PythonErrorSet with a Python error set.
PyObject* convert_value_to_pyobject(const json::Value& value, KeyCache& keys);

// An object's members as a dict whose keys come in ascending byte order.
PyObject* object_to_dict(const json::Object& object, KeyCache& keys);

// A record as a dict, through its JSON form.
template <class Record>
PyObject* serialize_struct_to_py_dict(const Record& record, KeyCache& keys) {
    json::Value value = json::to_value(record);
    const json::Object* object = value.if_object();
    if (object == nullptr) {
        PyErr_SetString(PyExc_TypeError, "Serialized value is not a JSON object");
        throw PythonErrorSet{};
    }
    return object_to_dict(*object, keys);
}

// Collects converted items and hands them over as one list of final size;
// whatever was collected is released if the call fails first.
class ListBuilder {
public:
    ListBuilder() = default;
    ListBuilder(const ListBuilder&) = delete;
    ListBuilder& operator=(const ListBuilder&) = delete;
    ~ListBuilder();

    void reserve(std::size_t count) { items_.reserve(count); }
    void push(PyObject* item) { items_.push_back(item); }  // steals
    PyObject* finish();

private:
    std::vector<PyObject*> items_;
};

// The list rule: records converted in order, all or nothing.
template <class Record>
PyObject* records_to_list(const std::vector<Record>& records) {
    KeyCache keys;
    ListBuilder list;
    list.reserve(records.size());
    for (const Record& record : records) list.push(serialize_struct_to_py_dict(record, keys));
    return list.finish();
}

}  // namespace morvex::py
