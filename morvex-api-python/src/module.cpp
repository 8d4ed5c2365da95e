// Module initialisation: one module object per process, refused in any
// interpreter other than the one that first imported it.
#include <Python.h>

#include "client_object.hpp"
#include "exceptions.hpp"

namespace morvex::py {
namespace {

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "morvex_api",
    "A Python module implemented natively in C++ that talks to the Morvex platform's REST API.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct ModuleSlot {
    int64_t interpreter_id = -1;
    PyObject* module = nullptr;  // one reference kept for the life of the process
#ifdef Py_GIL_DISABLED
    PyMutex lock{};  // two interpreters may import at once; waiting detaches the thread
#endif
};

#ifdef Py_GIL_DISABLED
// Holds the slot for the whole initialisation: without a GIL nothing else would.
class SlotLock {
public:
    explicit SlotLock(PyMutex& lock) noexcept : lock_(lock) { PyMutex_Lock(&lock_); }
    ~SlotLock() { PyMutex_Unlock(&lock_); }
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;

private:
    PyMutex& lock_;
};
#endif

ModuleSlot& module_slot() {
    static ModuleSlot slot;
    return slot;
}

void add_to_all(PyObject* module, const char* name) {
    OwnedRef all = OwnedRef::add_ref(PyDict_GetItemString(PyModule_GetDict(module), "__all__"));
    if (!all) {
        all = require_new(PyList_New(0));
        require_ok(PyModule_AddObjectRef(module, "__all__", all.get()));
    }
    OwnedRef text = require_new(PyUnicode_FromString(name));
    require_ok(PyList_Append(all.get(), text.get()));
}

PyObject* initialise() {
    ModuleSlot& slot = module_slot();
#ifdef Py_GIL_DISABLED
    SlotLock lock(slot.lock);
#endif
    int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (slot.interpreter_id != -1 && slot.interpreter_id != interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "morvex_api can be imported in one interpreter per process only");
        return nullptr;
    }
    if (slot.module != nullptr) return Py_NewRef(slot.module);

    OwnedRef module = require_new(PyModule_Create(&module_definition));
#ifdef Py_GIL_DISABLED
    // Calls share only what is safe without it: org_ids, the logging facility, this slot.
    require_ok(PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_NOT_USED));
#endif
    PyTypeObject* type = client_type() != nullptr ? client_type() : create_client_type();
    if (type == nullptr) throw PythonErrorSet{};
    require_ok(PyModule_AddObjectRef(module.get(), "MorvexAPI", reinterpret_cast<PyObject*>(type)));
    add_to_all(module.get(), "MorvexAPI");

    slot.interpreter_id = interpreter;
    slot.module = Py_NewRef(module.get());
    return module.release();
}

}  // namespace
}  // namespace morvex::py

PyMODINIT_FUNC PyInit_morvex_api(void) {
    return morvex::py::guarded<PyObject*>(nullptr, [] { return morvex::py::initialise(); });
}
