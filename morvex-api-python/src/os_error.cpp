/*
 * Turns a library error carrying an errno into a Python exception. The errno picks an OSError
 * subclass and the error's text becomes its single argument. The exception is then set as the
 * current Python error, and PythonErrorSet unwinds to the entry point.
 */
#include "os_error.hpp"

#include <Python.h>

#include <cerrno>

#include "exceptions.hpp"

namespace morvex::py {
namespace {

// An unlisted errno, zero included, falls back to plain OSError; EACCES and EPERM both give
// PermissionError.
PyObject* exception_for(int errnum) {
    switch (errnum) {
        case EPIPE: return PyExc_BrokenPipeError;
        case ECONNREFUSED: return PyExc_ConnectionRefusedError;
        case ECONNABORTED: return PyExc_ConnectionAbortedError;
        case ECONNRESET: return PyExc_ConnectionResetError;
        case EINTR: return PyExc_InterruptedError;
        case ENOENT: return PyExc_FileNotFoundError;
        case EACCES:
        case EPERM: return PyExc_PermissionError;
        case EEXIST: return PyExc_FileExistsError;
        case EAGAIN: return PyExc_BlockingIOError;
        case ETIMEDOUT: return PyExc_TimeoutError;
        default: return PyExc_OSError;
    }
}

}  // namespace

void raise_os_error(const Error& error) {
    const std::string& text = error.message();
    // Decoding with "replace" means bytes that are not UTF-8 in the message cannot make the decode
    // itself fail.
    OwnedRef message =
        require_new(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    OwnedRef exception = require_new(PyObject_CallOneArg(exception_for(error.os_errno()), message.get()));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
    throw PythonErrorSet{};
}

}  // namespace morvex::py
