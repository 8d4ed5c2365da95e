// Before 3.12 CPython runs the cyclic collector inside allocations, so a call
// that makes millions of containers pays for pass after pass over a heap that
// grows under it; 3.12 runs it only once the call has returned. The pause
// gives the older versions the same: the collector waits for the call's end.
#pragma once

#include <Python.h>

namespace morvex::py {

class CollectorPause {
public:
    CollectorPause() noexcept {
#if PY_VERSION_HEX < 0x030C0000
        was_enabled_ = PyGC_Disable() != 0;
#endif
    }
    ~CollectorPause() {
#if PY_VERSION_HEX < 0x030C0000
        if (was_enabled_) PyGC_Enable();
#endif
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    [[maybe_unused]] bool was_enabled_ = false;
};

}  // namespace morvex::py
