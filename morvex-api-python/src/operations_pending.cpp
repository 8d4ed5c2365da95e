// Placeholder bodies for the operations until their library side lands.
#include "client_object.hpp"
#include "exceptions.hpp"
#include "methods.hpp"

namespace morvex::py {
namespace {
PyObject* not_yet() {
    PyErr_SetString(PyExc_NotImplementedError, "not available yet");
    return nullptr;
}
}  // namespace

PyObject* get_integration_configs(PyObject*, PyObject*) { return not_yet(); }
PyObject* user_orgs(PyObject*, PyObject*) { return not_yet(); }
PyObject* add_tags(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) { return not_yet(); }
PyObject* query_with_string(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) { return not_yet(); }

}  // namespace morvex::py
