// Pauses the cyclic garbage collector while a call builds its result.
//
// A result is a tree of fresh dicts and lists without a single cycle, yet with
// the collector running every few hundred allocations would start a pass over
// all of them, again and again as the tree grows. Nothing else can run while
// the call holds the interpreter lock, so the pause is seen by no one; the
// collector's state is restored on every way out.
#pragma once

#include <Python.h>

namespace morvex::py {

class GcPause {
public:
    GcPause() noexcept : was_enabled_(PyGC_Disable() != 0) {}
    GcPause(const GcPause&) = delete;
    GcPause& operator=(const GcPause&) = delete;
    ~GcPause() {
        if (was_enabled_) PyGC_Enable();
    }

private:
    bool was_enabled_;
};

}  // namespace morvex::py
