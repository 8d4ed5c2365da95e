/*
 * Fetches all integration configs for one organisation with a GET to a fixed path on the
 * connection's API host, passing org_id to get_json as the target organisation.
 */
#include "morvex/operations/integrations.hpp"

#include "morvex/operations/api_client.hpp"

namespace morvex {

Result<std::vector<IntegrationConfig>> get_int_configs_by_org_id(Runtime& runtime,
                                                                 const http::Connection& connection,
                                                                 std::string_view org_id) {
    std::string url = std::string(connection.api_host) + "/v3/integration-platform/all/integration/all/config";
    Result<IntegrationConfigResponse> response = get_json<IntegrationConfigResponse>(runtime, connection, url, org_id);
    // A failed request passes its error through unchanged; on success only the response's items
    // are returned.
    if (!response) return fail(std::move(response.error()));
    return std::move(response->items);
}

}  // namespace morvex
