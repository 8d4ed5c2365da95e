/*
 * Moves the pending Python exception out of and back into the thread state as one exception
 * object. Library errors and messages become a RuntimeError that is set, followed by a
 * PythonErrorSet throw.
 */
#include "exceptions.hpp"

namespace morvex::py {

OwnedRef fetch_raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return OwnedRef::steal(PyErr_GetRaisedException());
#else
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // Normalising turns the pending error into an instance, and the traceback is attached so it
    // travels with that one object.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return OwnedRef::steal(value);
#endif
}

void restore_raised_exception(OwnedRef exception) {
    if (!exception) return;
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception.release());
#else
    PyObject* value = exception.release();
    // Rebuilds the type, value and traceback from the instance; PyErr_Restore steals all three.
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(value))), value, PyException_GetTraceback(value));
#endif
}

void raise_library_error(const Error& error) {
    std::string text = error.render();
    // The replace mode still yields a message from invalid UTF-8; if decoding fails anyway, its
    // own error stays set for the throw.
    OwnedRef message = OwnedRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (message) PyErr_SetObject(PyExc_RuntimeError, message.get());
    throw PythonErrorSet{};
}

void raise_runtime_error(const char* message) {
    PyErr_SetString(PyExc_RuntimeError, message);
    throw PythonErrorSet{};
}

}  // namespace morvex::py
