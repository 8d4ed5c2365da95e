// The MorvexAPI class: its slots and member table.
#include "client_object.hpp"
#include "methods.hpp"

namespace morvex::py {
namespace {

// Set by create_client_type; null before that, or if PyType_FromSpec failed.
PyTypeObject* created_type = nullptr;

// The type is read before tp_free releases the memory. The marker was built by placement new and
// gets no automatic destructor, so it is destroyed by hand. The type reference is dropped last,
// because each heap-type instance holds one.
void deallocate(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete as_client(self)->state;
    as_client(self)->access.~AccessMarker();
    type->tp_free(self);
    Py_DECREF(type);
}

// Going through a plain function pointer lets a function with a different signature be stored as
// PyCFunction; CPython calls it with the argument layout that the flags name.
template <class F>
PyCFunction as_cfunction(F function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// The "name($self, ...)\n--\n\n" header of each docstring is what CPython exposes as the method's
// __text_signature__.
PyMethodDef methods[] = {
    {"add_org_ids", as_cfunction(&add_org_ids), METH_FASTCALL | METH_KEYWORDS, "add_org_ids($self, org_ids)\n--\n\n"},
    {"add_org_id", as_cfunction(&add_org_id), METH_FASTCALL | METH_KEYWORDS, "add_org_id($self, org_id)\n--\n\n"},
    {"get_integration_configs", as_cfunction(&get_integration_configs), METH_NOARGS,
     "get_integration_configs($self)\n--\n\n"},
    {"user_orgs", as_cfunction(&user_orgs), METH_NOARGS, "user_orgs($self)\n--\n\n"},
    {"add_tags", as_cfunction(&add_tags), METH_FASTCALL | METH_KEYWORDS,
     "add_tags($self, org_id, asset_ids, tag_name, tag_value=None)\n--\n\n"},
    {"query_with_string", as_cfunction(&query_with_string), METH_FASTCALL | METH_KEYWORDS,
     "query_with_string($self, query)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"org_ids", &get_org_ids, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Only __new__ is provided, so construct_client does all of the setup and no __init__ runs
// afterwards.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("MorvexAPI(profile_name)\n--\n\n")},
    {Py_tp_getset, properties},
    {Py_tp_methods, methods},
    {Py_tp_new, reinterpret_cast<void*>(&construct_client)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&deallocate)},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed, and the immutable flag forbids
// setting attributes on the class itself.
PyType_Spec spec = {
    "builtins.MorvexAPI",
    sizeof(ClientObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    slots,
};

}  // namespace

PyTypeObject* client_type() { return created_type; }

PyTypeObject* create_client_type() {
    created_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    return created_type;
}

// PyList_SET_ITEM steals each decoded string. If a later decode throws, the list is freed with its
// unset slots still NULL, so only the items already stored are released.
PyObject* new_text_list(const std::vector<std::string>& texts) {
    OwnedRef list = require_new(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        PyObject* item = require(
            PyUnicode_DecodeUTF8(texts[i].data(), static_cast<Py_ssize_t>(texts[i].size()), "surrogatepass"));
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

}  // namespace morvex::py
