/*
 * Walks a finished result depth first and tracks its lists and dicts with the cyclic collector,
 * children before parents.
 */
#include "gc_handover.hpp"

namespace morvex::py {
namespace {

bool is_container(PyObject* object) noexcept { return PyList_CheckExact(object) || PyDict_CheckExact(object); }

void track(PyObject* container) noexcept {
    if (!PyObject_GC_IsTracked(container)) PyObject_GC_Track(container);
}

// Results nest at most as deep as the reader allows (128 levels).
void hand_over(PyObject* object) noexcept {
    if (PyList_CheckExact(object)) {
        for (Py_ssize_t i = 0, n = PyList_GET_SIZE(object); i < n; ++i) {
            PyObject* item = PyList_GET_ITEM(object, i);
            // Only exact lists and dicts are walked into; any other item is left as it is.
            if (is_container(item)) hand_over(item);
        }
        track(object);
    } else if (PyDict_CheckExact(object)) {
        bool holds_container = false;
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(object, &position, &key, &value)) {
            if (is_container(value)) {
                hand_over(value);
                holds_container = true;
            }
        }
        // Every list is tracked, but a dict only when one of its values is a list or dict, so
        // {"a": 1} stays untracked.
        if (holds_container) track(object);
    }
}

}  // namespace

void hand_to_collector(PyObject* result) noexcept { hand_over(result); }

}  // namespace morvex::py
