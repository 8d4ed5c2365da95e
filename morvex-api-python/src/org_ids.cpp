// The organisation ids kept on the object: read back, and appended to.
#include "binder.hpp"
#include "client_object.hpp"
#include "methods.hpp"

namespace morvex::py {
namespace {

constexpr Parameter add_org_ids_parameters[] = {{"org_ids", true}};
constexpr Signature add_org_ids_signature{"MorvexAPI.add_org_ids()", add_org_ids_parameters};
constexpr Parameter add_org_id_parameters[] = {{"org_id", true}};
constexpr Signature add_org_id_signature{"MorvexAPI.add_org_id()", add_org_id_parameters};

// The list after an append as the call's result; a failure takes the append back.
PyObject* append_and_list(OrgIdList& org_ids, std::vector<std::string> added) {
    auto [appended, after] = org_ids.append(std::move(added));
    try {
        return new_text_list(after);
    } catch (...) {
        org_ids.take_back(appended);
        throw;
    }
}

}  // namespace

PyObject* get_org_ids(PyObject* self, void*) {
    return guarded<PyObject*>(nullptr, [&] {
        ClientObject* client = as_client(self);
        SharedAccess access(client->access);
        return new_text_list(client->state->org_ids.snapshot());
    });
}

PyObject* add_org_ids(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&] {
        BoundArguments bound = bind_fastcall(add_org_ids_signature, args, nargsf, kwnames);
        ClientObject* client = as_client(self);
        ExclusiveAccess access(client->access);
        // Converted in full before anything is appended: a bad item leaves the list as it was.
        return append_and_list(client->state->org_ids, to_text_list(bound[0], "org_ids"));
    });
}

PyObject* add_org_id(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&] {
        BoundArguments bound = bind_fastcall(add_org_id_signature, args, nargsf, kwnames);
        ClientObject* client = as_client(self);
        ExclusiveAccess access(client->access);
        std::vector<std::string> added;
        added.push_back(to_text(bound[0], "org_id"));
        return append_and_list(client->state->org_ids, std::move(added));
    });
}

}  // namespace morvex::py
