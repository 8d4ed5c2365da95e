// Owning and borrowed references to Python objects.
//
// Rules of use:
//  1. Every new reference returned by the C API goes straight into an OwnedRef
//     (OwnedRef::steal) so that every exit path releases it.
//  2. OwnedRef::add_ref takes a borrowed pointer and adds a reference of its own.
//  3. A reference handed back to Python (a return value, PyList_SET_ITEM, a
//     tuple slot) leaves with release(); nothing else touches it afterwards.
//  4. BorrowedRef never changes a reference count; it must not outlive the
//     object it was taken from.
//  5. A null OwnedRef means "a Python error is set"; callers check before use.
#pragma once

#include <Python.h>

#include <utility>

namespace morvex::py {

class OwnedRef {
public:
    OwnedRef() noexcept = default;
    static OwnedRef steal(PyObject* object) noexcept { return OwnedRef(object); }
    static OwnedRef add_ref(PyObject* object) noexcept {
        Py_XINCREF(object);
        return OwnedRef(object);
    }

    OwnedRef(const OwnedRef&) = delete;
    OwnedRef& operator=(const OwnedRef&) = delete;
    OwnedRef(OwnedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    OwnedRef& operator=(OwnedRef&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(object_);
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~OwnedRef() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }

private:
    explicit OwnedRef(PyObject* object) noexcept : object_(object) {}
    PyObject* object_ = nullptr;
};

class BorrowedRef {
public:
    constexpr BorrowedRef() noexcept = default;
    constexpr explicit BorrowedRef(PyObject* object) noexcept : object_(object) {}
    PyObject* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// Thrown inside the extension when CPython has set an error; every entry
// point catches it and returns NULL. It never crosses into the library.
struct PythonErrorSet {};

inline PyObject* require(PyObject* result) {
    if (result == nullptr) throw PythonErrorSet{};
    return result;
}

inline OwnedRef require_new(PyObject* result) { return OwnedRef::steal(require(result)); }

inline void require_ok(int status) {
    if (status < 0) throw PythonErrorSet{};
}

}  // namespace morvex::py
