/*
 * Builds dicts with a fixed key sequence by copying a template dict that maps each key to None,
 * then replacing those None values. make() inserts the keys once and rejects repeats.
 * instantiate() copies the template and fills it in one of two ways. When entries_writable() has
 * confirmed the table layout on a sample dict and the copy's table qualifies, it writes each value
 * straight into its entry slot. Otherwise it sets every key again through PyDict_SetItem.
 * entries_writable() runs its check on each call, so callers compute it once and pass the result
 * to every instantiate().
 */
#include "dict_template.hpp"

#include <utility>

namespace morvex::py {
namespace {

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030E0000 && !defined(Py_GIL_DISABLED)
#define MORVEX_DICT_LAYOUT_KNOWN 1
// The table of a dict in CPython 3.11 to 3.13 (builds with the GIL): a header,
// the hash index, then the entries in insertion order (key and value only
// when every key is a str). 3.10 keeps a hash in every entry: general path.
struct KeysHeader {
    Py_ssize_t refcnt;
    std::uint8_t log2_size;
    std::uint8_t log2_index_bytes;
    std::uint8_t kind;
    std::uint32_t version;
    Py_ssize_t usable;
    Py_ssize_t nentries;
    // The hash index starts here and is 2**log2_index_bytes bytes long; the entry array follows it
    // directly.
    char indices[8];
};
struct StrKeyEntry {
    PyObject* key;
    PyObject* value;
};
// The kind value for a table whose keys are all str, whose entries have the StrKeyEntry form.
constexpr std::uint8_t kStrKeysKind = 1;

KeysHeader* keys_of(PyObject* dict) noexcept {
    return reinterpret_cast<KeysHeader*>(reinterpret_cast<PyDictObject*>(dict)->ma_keys);
}

// The entries of a combined str-keyed table of `size` entries, or null.
StrKeyEntry* str_entries(PyObject* dict, std::size_t size) noexcept {
    // A split table keeps its values in ma_values, apart from the keys, so it has no combined
    // entries to write into.
    if (reinterpret_cast<PyDictObject*>(dict)->ma_values != nullptr) return nullptr;
    KeysHeader* keys = keys_of(dict);
    // nentries equal to size rules out deleted or extra entries, so entry i holds the i-th key.
    // refcnt 1 means no other dict shares this keys table.
    if (keys->kind != kStrKeysKind || keys->nentries != static_cast<Py_ssize_t>(size) || keys->refcnt != 1) {
        return nullptr;
    }
    // For example, with log2_index_bytes 3 the index takes 8 bytes, so the entries start at
    // indices + 8.
    return reinterpret_cast<StrKeyEntry*>(keys->indices + (std::size_t{1} << keys->log2_index_bytes));
}
#else
#define MORVEX_DICT_LAYOUT_KNOWN 0
#endif

// Follows CPython's rule for dict values: any GC object counts, except a tuple the collector no
// longer tracks.
bool may_be_tracked(PyObject* value) noexcept {
    return PyObject_IS_GC(value) && (!PyTuple_CheckExact(value) || PyObject_GC_IsTracked(value));
}

}  // namespace

DictTemplate DictTemplate::make(std::span<PyObject* const> keys) noexcept {
    DictTemplate made;
    made.dict_ = PyDict_New();
    bool ok = made.dict_ != nullptr;
    for (PyObject* key : keys) {
        if (ok && PyDict_SetItem(made.dict_, key, Py_None) < 0) ok = false;
        // Every key is released, even after a failure, so make() consumes all the references it
        // was handed; the dict holds its own.
        Py_DECREF(key);
    }
    // A dict smaller than the key list means a key repeated: keys a, b, a give size 2 against 3.
    if (ok && PyDict_GET_SIZE(made.dict_) != static_cast<Py_ssize_t>(keys.size())) {
        PyErr_SetString(PyExc_SystemError, "repeated key in a dict template");
        ok = false;
    }
    if (!ok) return DictTemplate();
    made.size_ = keys.size();
    return made;
}

DictTemplate::DictTemplate(DictTemplate&& other) noexcept
    : dict_(std::exchange(other.dict_, nullptr)), size_(std::exchange(other.size_, 0)) {}

DictTemplate& DictTemplate::operator=(DictTemplate&& other) noexcept {
    if (this != &other) {
        Py_XDECREF(dict_);
        dict_ = std::exchange(other.dict_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

DictTemplate::~DictTemplate() { Py_XDECREF(dict_); }

PyObject* DictTemplate::instantiate(PyObject* const* values, std::span<const std::uint32_t> order,
                                    bool entries_writable) const noexcept {
    // A default or failed template has a null dict_ and size_ 0, so a fresh dict stands in for the
    // copy.
    PyObject* dict = size_ == 0 ? PyDict_New() : PyDict_Copy(dict_);
    if (dict == nullptr) {
        // Values are stolen even on failure, so each one is released here.
        for (const std::uint32_t i : order) Py_DECREF(values[i]);
        return nullptr;
    }
#if MORVEX_DICT_LAYOUT_KNOWN
    if (StrKeyEntry* entries = entries_writable ? str_entries(dict, size_) : nullptr) {
        bool holds_container = false;
        for (std::size_t i = 0; i < size_; ++i) {
            PyObject* value = values[order[i]];
            // The value's stolen reference moves into the entry, and the None it replaces is
            // released.
            PyObject* none = std::exchange(entries[i].value, value);
            Py_DECREF(none);
            holds_container = holds_container || may_be_tracked(value);
        }
        // What PyDict_SetItem would have done on the way.
        if (holds_container && !PyObject_GC_IsTracked(dict)) PyObject_GC_Track(dict);
        return dict;
    }
#else
    (void)entries_writable;
#endif
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* none = nullptr;
    bool ok = true;
    // PyDict_Next yields the template's keys in insertion order, so the i-th key pairs with
    // values[order[i]]. Setting an existing key keeps its position.
    for (std::size_t i = 0; i < size_ && PyDict_Next(dict_, &position, &key, &none); ++i) {
        PyObject* value = values[order[i]];
        if (ok && PyDict_SetItem(dict, key, value) < 0) ok = false;
        // Released on every pass, even after a failure, because PyDict_SetItem took its own
        // reference.
        Py_DECREF(value);
    }
    if (!ok) Py_CLEAR(dict);
    return dict;
}

bool DictTemplate::entries_writable() noexcept {
#if MORVEX_DICT_LAYOUT_KNOWN
    // A copy of a three-key template must show the keys in order with None,
    // and a value put into an entry must be what the dict then gives back.
    PyObject* sample_keys[3] = {PyUnicode_FromString("morvex_a"), PyUnicode_FromString("morvex_c"),
                                PyUnicode_FromString("morvex_b")};
    PyObject* probe = PyLong_FromLong(123456789);
    PyObject* copy = nullptr;
    // Any allocation that fails makes the answer false. The keys are not in sorted order, so
    // matching the entries checks insertion order.
    bool writable = probe != nullptr && sample_keys[0] && sample_keys[1] && sample_keys[2];
    if (writable) {
        // make() consumes one reference per key, so each key gets an extra one to keep sample_keys
        // usable afterwards.
        for (PyObject* key : sample_keys) Py_INCREF(key);
        DictTemplate sample = make(sample_keys);
        copy = sample ? PyDict_Copy(sample.dict_) : nullptr;
        StrKeyEntry* entries = copy != nullptr ? str_entries(copy, 3) : nullptr;
        // The copy needs a keys table of its own; otherwise writing into it would change the
        // template too.
        writable = entries != nullptr && keys_of(copy) != keys_of(sample.dict_);
        for (int i = 0; writable && i < 3; ++i) {
            writable = entries[i].key == sample_keys[i] && entries[i].value == Py_None;
        }
        if (writable) {
            // Writes the probe into the second entry as instantiate() would, then reads it back
            // both by lookup and by iteration.
            entries[1].value = Py_NewRef(probe);
            Py_ssize_t position = 0;
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            writable = PyDict_GetItemWithError(copy, sample_keys[1]) == probe &&
                       PyDict_GetItemWithError(copy, sample_keys[0]) == Py_None && PyDict_Next(copy, &position, &key, &value) &&
                       PyDict_Next(copy, &position, &key, &value) && key == sample_keys[1] && value == probe &&
                       PyDict_GET_SIZE(copy) == 3;
        }
    }
    // Releasing the copy also drops the probe reference held by its entry.
    Py_XDECREF(copy);
    Py_XDECREF(probe);
    for (PyObject* key : sample_keys) Py_XDECREF(key);
    // Errors raised during the check are cleared, because a failed check only means the general
    // path is used.
    PyErr_Clear();
    return writable;
#else
    return false;
#endif
}

}  // namespace morvex::py
