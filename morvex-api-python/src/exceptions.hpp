// Raising and carrying Python exceptions, and the guard every entry point
// runs its body in so that no C++ exception ever reaches the interpreter.
#pragma once

#include <Python.h>

#include <exception>
#include <new>

#include "morvex/error.hpp"
#include "pyref.hpp"

namespace morvex::py {

// Takes the pending exception (normalised) out of the thread state.
OwnedRef fetch_raised_exception();
// Makes `exception` the pending one again (consumes it).
void restore_raised_exception(OwnedRef exception);

// A library error reaches Python as RuntimeError carrying its rendering.
[[noreturn]] void raise_library_error(const Error& error);
// Sets RuntimeError(message) and throws PythonErrorSet.
[[noreturn]] void raise_runtime_error(const char* message);

// Runs `body`; a Python error set inside becomes a NULL (or -1) return, and
// anything unexpected becomes a Python exception instead of a crash.
template <class Result, class Body>
Result guarded(Result on_error, Body&& body) noexcept {
    try {
        return body();
    } catch (const PythonErrorSet&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_Format(PyExc_SystemError, "morvex_api internal error: %s", e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "morvex_api internal error");
    }
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "morvex_api internal error");
    return on_error;
}

}  // namespace morvex::py
