// Integration configurations of an organisation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "morvex/http/http.hpp"
#include "morvex/json/record.hpp"
#include "morvex/json/value.hpp"

namespace morvex {

// Integration settings, distinct from morvex::log::Settings. Every member is optional, so one
// configuration may carry any subset of them.
struct Settings {
    std::optional<std::string> project_id;
    // The only setting that is not text.
    std::optional<bool> include_autoscaling_groups;
    std::optional<std::string> site_code;
    std::optional<std::string> database;
    std::optional<std::string> client_id;
    std::optional<std::string> oauth_region;
};

// The schema an integration configuration follows, with its settings, which may be absent.
struct ConfigSet {
    std::string schema_id;
    std::optional<Settings> settings;
};

// One configuration as the platform lists it. Its identifiers stay opaque strings and are not
// interpreted here.
struct IntegrationConfig {
    std::string org_id;
    std::string id;
    std::string platform_id;
    std::string integration_id;
    std::string access_config_id;
    ConfigSet config_set;
    std::optional<std::string> label;
    // False until a read sets it.
    bool enabled = false;
    std::string created_timestamp;  // timestamps are kept as sent
    std::string last_updated_timestamp;
};

// One page of configurations. get_int_configs_by_org_id sends a single request, so items holds
// only what that one answer listed.
struct IntegrationConfigResponse {
    std::vector<IntegrationConfig> items;
    // Read (so it must be well-formed) but never used or passed on.
    std::optional<json::Value> continuation_token;
};

}  // namespace morvex

namespace morvex::json {

// Each RecordInfo specialisation pairs a JSON key with the member it fills. Here every key is
// spelled exactly as its member, so renaming a member does not change the JSON as long as its key
// text stays.
template <>
struct RecordInfo<Settings> {
    static constexpr std::string_view name = "Settings";
    // The six keys, in member order, that are read and written for Settings.
    static constexpr std::tuple fields{
        field("project_id", &Settings::project_id),
        field("include_autoscaling_groups", &Settings::include_autoscaling_groups),
        field("site_code", &Settings::site_code),
        field("database", &Settings::database),
        field("client_id", &Settings::client_id),
        field("oauth_region", &Settings::oauth_region),
    };
};

template <>
struct RecordInfo<ConfigSet> {
    static constexpr std::string_view name = "ConfigSet";
    static constexpr std::tuple fields{
        field("schema_id", &ConfigSet::schema_id),
        field("settings", &ConfigSet::settings),
    };
};

template <>
struct RecordInfo<IntegrationConfig> {
    static constexpr std::string_view name = "IntegrationConfig";
    // Both timestamps are plain strings, copied as sent without being parsed.
    static constexpr std::tuple fields{
        field("org_id", &IntegrationConfig::org_id),
        field("id", &IntegrationConfig::id),
        field("platform_id", &IntegrationConfig::platform_id),
        field("integration_id", &IntegrationConfig::integration_id),
        field("access_config_id", &IntegrationConfig::access_config_id),
        field("config_set", &IntegrationConfig::config_set),
        field("label", &IntegrationConfig::label),
        field("enabled", &IntegrationConfig::enabled),
        field("created_timestamp", &IntegrationConfig::created_timestamp),
        field("last_updated_timestamp", &IntegrationConfig::last_updated_timestamp),
    };
};

template <>
struct RecordInfo<IntegrationConfigResponse> {
    static constexpr std::string_view name = "IntegrationConfigResponse";
    // continuation_token uses field_not_written, like asset_type in UnifiedRequest. It is read, so
    // it must be well-formed, but it is left out whenever this record is written.
    static constexpr std::tuple fields{
        field("items", &IntegrationConfigResponse::items),
        field_not_written("continuation_token", &IntegrationConfigResponse::continuation_token),
    };
};

}  // namespace morvex::json


namespace morvex {

// The configurations of one organisation (one request; a continuation token
// is read and ignored).
Result<std::vector<IntegrationConfig>> get_int_configs_by_org_id(Runtime& runtime,
                                                                 const http::Connection& connection,
                                                                 std::string_view org_id);

}  // namespace morvex
