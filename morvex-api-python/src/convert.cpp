#include "convert.hpp"

#include <cstring>

namespace morvex::py {
namespace {

bool is_ascii(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    }
    return true;
}

PyObject* new_str(std::string_view text) {
    auto size = static_cast<Py_ssize_t>(text.size());
    if (is_ascii(text)) {
        PyObject* str = require(PyUnicode_New(size, 127));
        std::memcpy(PyUnicode_1BYTE_DATA(str), text.data(), text.size());
        return str;
    }
    // The reader only ever yields valid UTF-8.
    return require(PyUnicode_DecodeUTF8(text.data(), size, "strict"));
}

PyObject* new_number(const json::Number& number) {
    switch (number.repr()) {
        case json::Number::Repr::U64:
            if (number.u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
                return require(PyLong_FromLongLong(static_cast<long long>(number.u64())));
            }
            return require(PyLong_FromUnsignedLongLong(number.u64()));
        case json::Number::Repr::I64: return require(PyLong_FromLongLong(number.i64()));
        case json::Number::Repr::F64: return require(PyFloat_FromDouble(number.f64()));
    }
    return require(nullptr);
}

PyObject* new_dict(std::size_t size) {
#if PY_VERSION_HEX < 0x030D0000
    if (size > 5) return require(_PyDict_NewPresized(static_cast<Py_ssize_t>(size)));
#endif
    (void)size;
    return require(PyDict_New());
}

PyObject* array_to_list(const json::Array& array, KeyCache& keys) {
    OwnedRef list = require_new(PyList_New(static_cast<Py_ssize_t>(array.size())));
    for (std::size_t i = 0; i < array.size(); ++i) {
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), convert_value_to_pyobject(array[i], keys));
    }
    return list.release();
}

}  // namespace

PyObject* KeyCache::key(std::string_view key) {
    auto found = keys_.find(key);
    if (found != keys_.end()) return Py_NewRef(found->second.get());
    PyObject* made = new_str(key);
    if (keys_.size() < capacity) keys_.emplace(std::string(key), OwnedRef::add_ref(made));
    return made;
}

PyObject* object_to_dict(const json::Object& object, KeyCache& keys) {
    OwnedRef dict = OwnedRef::steal(new_dict(object.size()));
    for (const json::Member& member : object) {
        OwnedRef key = OwnedRef::steal(keys.key(member.key));
        OwnedRef value = OwnedRef::steal(convert_value_to_pyobject(member.value, keys));
        require_ok(PyDict_SetItem(dict.get(), key.get(), value.get()));
    }
    return dict.release();
}

PyObject* convert_value_to_pyobject(const json::Value& value, KeyCache& keys) {
    switch (value.type()) {
        case json::Value::Type::Null: return Py_NewRef(Py_None);
        case json::Value::Type::Bool: return Py_NewRef(value.as_bool() ? Py_True : Py_False);
        case json::Value::Type::Number: return new_number(value.as_number());
        case json::Value::Type::String: return new_str(value.as_string());
        case json::Value::Type::Array: return array_to_list(value.as_array(), keys);
        case json::Value::Type::Object: return object_to_dict(value.as_object(), keys);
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
