// The methods of MorvexAPI, one file each; the type's member table lists them.
#pragma once

#include <Python.h>

namespace morvex::py {

PyObject* construct_client(PyTypeObject* type, PyObject* args, PyObject* kwargs);
PyObject* get_org_ids(PyObject* self, void* closure);
PyObject* add_org_ids(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* add_org_id(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* get_integration_configs(PyObject* self, PyObject* unused);
PyObject* user_orgs(PyObject* self, PyObject* unused);
PyObject* add_tags(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* query_with_string(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

}  // namespace morvex::py
