#include <fmt/format.h>

#include "client_object.hpp"
#include "convert.hpp"
#include "execute.hpp"
#include "methods.hpp"
#include "morvex/operations/integrations.hpp"
#include "operation_error.hpp"

namespace morvex::py {

PyObject* get_integration_configs(PyObject* self, PyObject*) {
    return guarded<PyObject*>(nullptr, [&] {
        ClientObject* client = as_client(self);
        SharedAccess access(client->access);
        http::Connection connection = client->state->connection();
        std::vector<IntegrationConfig> configs;
        // One runtime per organisation, in order; the first failure ends the call.
        // A copy: on free-threaded builds other threads may append meanwhile.
        for (const std::string& org_id : client->state->org_ids.snapshot()) {
            Result<std::vector<IntegrationConfig>> result = execute_async_task(
                [&](Runtime& runtime) { return get_int_configs_by_org_id(runtime, connection, org_id); });
            if (!result) raise_operation_error(fmt::format("Error getting configs for org {}: ", org_id), result.error());
            configs.insert(configs.end(), std::make_move_iterator(result->begin()),
                           std::make_move_iterator(result->end()));
        }
        return records_to_list(configs);
    });
}

}  // namespace morvex::py
