// Organisations visible to the API token.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "morvex/http/http.hpp"
#include "morvex/json/record.hpp"

namespace morvex {

struct Organization {
    std::string created;  // as the platform sent it; not interpreted
    std::string id;
    bool mfa_enabled = false;
    std::string org_name;
    std::string org_slug;
};

struct OrganizationResults {
    std::vector<Organization> orgs;
};

}  // namespace morvex

namespace morvex::json {

template <>
struct RecordInfo<Organization> {
    static constexpr std::string_view name = "Organization";
    static constexpr std::tuple fields{
        field("created", &Organization::created),
        field("id", &Organization::id),
        field("mfa_enabled", &Organization::mfa_enabled),
        field("org_name", &Organization::org_name),
        field("org_slug", &Organization::org_slug),
    };
};

template <>
struct RecordInfo<OrganizationResults> {
    static constexpr std::string_view name = "OrganizationResults";
    static constexpr std::tuple fields{
        field("orgs", &OrganizationResults::orgs),
    };
};

}  // namespace morvex::json


namespace morvex {

// GET /v1/admin/org with the target organisation "*".
Result<OrganizationResults> get_org_list(Runtime& runtime, const http::Connection& connection);

}  // namespace morvex
