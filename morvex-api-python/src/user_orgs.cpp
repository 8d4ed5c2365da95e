/*
 * Fetches the organisations visible to the client's connection under shared access and returns
 * them as a list of records. A failed fetch logs an ERROR line and raises, or re-raises what an
 * interrupting signal handler raised.
 */
#include "client_object.hpp"
#include "convert.hpp"
#include "execute.hpp"
#include "methods.hpp"
#include "morvex/operations/orgs.hpp"
#include "operation_error.hpp"

namespace morvex::py {

PyObject* user_orgs(PyObject* self, PyObject*) {
    return guarded<PyObject*>(nullptr, [&] {
        ClientObject* client = as_client(self);
        SharedAccess access(client->access);
        http::Connection connection = client->state->connection();
        Result<OrganizationResults> result =
            execute_async_task([&](Runtime& runtime) { return get_org_list(runtime, connection); });
        if (!result) raise_operation_error("Error getting org list: ", result.error());
        return records_to_list(result->orgs);
    });
}

}  // namespace morvex::py
