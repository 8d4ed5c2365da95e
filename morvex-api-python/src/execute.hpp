// Runs one library operation to completion for a blocking Python call: a
// runtime of its own, built here and torn down before the result returns.
#pragma once

#include <Python.h>

#include <utility>

#include "morvex/error.hpp"
#include "morvex/http/runtime.hpp"
#include "morvex/log.hpp"

namespace morvex::py {

// Lets a pending signal's handler run while the call waits on the network
// (the interpreter lock stays held); a raising handler abandons the call.
inline bool python_signal_raised() { return PyErr_CheckSignals() != 0; }

// With the GIL the lock stays held for the whole call. Free-threaded, the
// thread leaves the interpreter while it waits on the network: a collection
// or another pause that stops every thread then need not wait for the
// platform's answer.
inline WaitHooks python_wait_hooks() {
#ifdef Py_GIL_DISABLED
    return {[]() -> void* { return PyEval_SaveThread(); },
            [](void* thread) { PyEval_RestoreThread(static_cast<PyThreadState*>(thread)); }};
#else
    return {};
#endif
}

// `operation(Runtime&)` returns Result<T>. A runtime that cannot be built is
// logged here and returned as a library error carrying the OS error text.
template <class Operation>
auto execute_async_task(Operation&& operation) -> decltype(operation(std::declval<Runtime&>())) {
    Result<Runtime> runtime = Runtime::create(&python_signal_raised, python_wait_hooks());
    if (!runtime) {
        log::error(log::target::common, "Runtime creation failed: {}", runtime.error().message());
        return fail(std::move(runtime.error()));
    }
    return std::forward<Operation>(operation)(*runtime);
}

}  // namespace morvex::py
