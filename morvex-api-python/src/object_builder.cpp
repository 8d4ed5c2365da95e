#include "object_builder.hpp"

#include <cstring>
#include <new>

#include "pyref.hpp"

namespace morvex::py {
namespace {

// Longer key sequences are not numbered by the reader anyway.
constexpr std::size_t kMaxTemplateKeys = 64;

}  // namespace

ObjectBuilder::ObjectBuilder(ValueCaches& caches, ListBuilder& finished) noexcept
    : caches_(caches), finished_(finished), entries_writable_(DictTemplate::entries_writable()) {}

ObjectBuilder::~ObjectBuilder() {
    // Containers still held back belong to an unfinished value: they die with
    // it, never tracked (some may already be gone, after a failed step).
    for (PyObject* object : pending_) Py_DECREF(object);
    for (PyObject* object : dropped_) Py_DECREF(object);
}

void ObjectBuilder::hold_back_from_collector(PyObject* container) noexcept {
    if (!PyObject_GC_IsTracked(container)) return;
    try {
        untracked_.push_back(container);
    } catch (const std::bad_alloc&) {
        return;  // it stays where it is
    }
    PyObject_GC_UnTrack(container);
}

void ObjectBuilder::hand_over_to_collector() noexcept {
    // Made children first, so the reverse puts every parent before its children.
    for (auto it = untracked_.rbegin(); it != untracked_.rend(); ++it) PyObject_GC_Track(*it);
    untracked_.clear();
}

void ObjectBuilder::discard_unfinished() noexcept {
    // The value caches may have handed out these values: they stay alive
    // until the call ends, like values dropped for a repeated key.
    try {
        dropped_.insert(dropped_.end(), pending_.begin(), pending_.end());
    } catch (const std::bad_alloc&) {
        // Releasing them could leave a cache naming a dead object; they leak instead.
    }
    pending_.clear();
    // Each of these is held by a value above or by a parent among them.
    untracked_.clear();
    depth_ = 0;
}

bool ObjectBuilder::push(PyObject* made) noexcept {
    if (made == nullptr) return false;
    try {
        if (depth_ == 0) {
            hand_over_to_collector();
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

bool ObjectBuilder::number(const json::Number& value) { return push(caches_.numbers.get(value)); }

bool ObjectBuilder::string(std::string_view text) {
    try {
        return push(caches_.texts.get(text));
    } catch (const PythonErrorSet&) {
        return false;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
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
    if (count > 0) {
        std::memcpy(reinterpret_cast<PyListObject*>(list)->ob_item, pending_.data() + base, count * sizeof(PyObject*));
    }
    pending_.resize(base);
    --depth_;
    hold_back_from_collector(list);
    return push(list);
}

bool ObjectBuilder::begin_object() {
    ++depth_;
    return true;
}

const DictTemplate* ObjectBuilder::template_for(std::span<const std::string> keys,
                                               std::span<const std::uint32_t> order, std::uint64_t shape) noexcept {
    ShapeTemplate& slot = templates_[shape % templates_.size()];
    if (slot.shape == shape && slot.dict) return &slot.dict;
    // Irregular data brings many key sequences that never come back: a
    // template pays from the second dict of a sequence on.
    if (slot.met_once != shape) {
        slot.met_once = shape;
        return nullptr;
    }
    PyObject* ordered[kMaxTemplateKeys];
    std::size_t made = 0;
    try {
        for (; made < order.size(); ++made) ordered[made] = caches_.key(keys[order[made]]);
    } catch (...) {
        for (std::size_t i = 0; i < made; ++i) Py_DECREF(ordered[i]);
        if (!PyErr_Occurred()) PyErr_NoMemory();  // the key cache ran out of memory
        return nullptr;
    }
    slot.dict = DictTemplate::make({ordered, made});
    slot.shape = shape;
    return slot.dict ? &slot.dict : nullptr;
}

PyObject* ObjectBuilder::make_dict(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                                   PyObject* const* values) noexcept {
    PyObject* dict = PyDict_New();
    bool ok = dict != nullptr;
    for (const std::uint32_t i : order) {
        if (ok) {
            try {
                PyObject* key = caches_.key(keys[i]);
                ok = PyDict_SetItem(dict, key, values[i]) == 0;
                Py_DECREF(key);
            } catch (...) {
                if (!PyErr_Occurred()) PyErr_NoMemory();  // the key cache ran out of memory
                ok = false;
            }
        }
    }
    if (ok && order.size() < keys.size()) {
        // Repeated keys: the stack's references stay alive until the call ends.
        try {
            dropped_.insert(dropped_.end(), values, values + keys.size());
            return dict;
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();  // the call fails, so the caches are not used again
            ok = false;
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) Py_DECREF(values[i]);
    if (!ok) Py_CLEAR(dict);
    return dict;
}

bool ObjectBuilder::end_object(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                               std::uint64_t shape) {
    const std::size_t base = pending_.size() - keys.size();
    PyObject* const* values = pending_.data() + base;
    PyObject* dict = nullptr;
    const DictTemplate* known = nullptr;
    if (shape != 0 && order.size() == keys.size() && keys.size() <= kMaxTemplateKeys) {
        known = template_for(keys, order, shape);
        if (known == nullptr && PyErr_Occurred()) return false;
    }
    // Either way the values leave the stack: the dict holds them, or they are released.
    dict = known != nullptr ? known->instantiate(values, order, entries_writable_) : make_dict(keys, order, values);
    pending_.resize(base);
    --depth_;
    if (dict != nullptr) hold_back_from_collector(dict);
    return push(dict);
}

}  // namespace morvex::py
