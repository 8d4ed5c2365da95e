/*
 * Fetches the organisation list from the admin path on the API host, passing "*" to get_json as
 * the target organisation.
 */
#include "morvex/operations/orgs.hpp"

#include "morvex/operations/api_client.hpp"

namespace morvex {

Result<OrganizationResults> get_org_list(Runtime& runtime, const http::Connection& connection) {
    std::string url = std::string(connection.api_host) + "/v1/admin/org";
    return get_json<OrganizationResults>(runtime, connection, url, "*");
}

}  // namespace morvex
