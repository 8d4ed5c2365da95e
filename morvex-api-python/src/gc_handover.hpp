// Containers of a result reach the cyclic garbage collector only once the
// whole result is built.
//
// The collector stays on and keeps collecting the caller's objects during a
// call. It just does not see our dicts and lists while we fill them: nothing
// but this call can reach them, so they cannot be garbage yet, and letting the
// collector walk a growing result again and again costs more than building it.
// When the result is complete, every container is tracked exactly as CPython
// would have tracked it (every list; a dict holding a list or a dict).
#pragma once

#include <Python.h>

namespace morvex::py {

// A freshly made list or dict, before it is filled or once it is.
inline void hide_from_collector(PyObject* container) noexcept {
    if (PyObject_GC_IsTracked(container)) PyObject_GC_UnTrack(container);
}

// The finished result, a list of dicts: tracks what hide_from_collector hid.
void hand_to_collector(PyObject* result) noexcept;

}  // namespace morvex::py
