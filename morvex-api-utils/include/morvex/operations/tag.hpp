// Asset tagging: the request that sets one tag on one asset, and the answer.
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

struct TagRequestItem {
    std::string id;  // the asset id
    std::string name;
    std::optional<std::string> value;  // written as null when absent
};

struct TagRequest {
    std::vector<TagRequestItem> items;
};

struct TagResponseItem {
    std::string org_id;
    std::string asset_type;
    std::string id;
    std::optional<std::vector<json::Value>> name_value;
};

// Only checked, never used.
struct TagResponse {
    std::string message;
    std::vector<TagResponseItem> items;
};

}  // namespace morvex

namespace morvex::json {

template <>
struct RecordInfo<TagRequestItem> {
    static constexpr std::string_view name = "TagRequestItem";
    static constexpr std::tuple fields{
        field("id", &TagRequestItem::id),
        field("name", &TagRequestItem::name),
        field("value", &TagRequestItem::value),
    };
};

template <>
struct RecordInfo<TagRequest> {
    static constexpr std::string_view name = "TagRequest";
    static constexpr std::tuple fields{
        field("items", &TagRequest::items),
    };
};

template <>
struct RecordInfo<TagResponseItem> {
    static constexpr std::string_view name = "TagResponseItem";
    static constexpr std::tuple fields{
        field("org_id", &TagResponseItem::org_id),
        field("asset_type", &TagResponseItem::asset_type),
        field("id", &TagResponseItem::id),
        field("name_value", &TagResponseItem::name_value),
    };
};

template <>
struct RecordInfo<TagResponse> {
    static constexpr std::string_view name = "TagResponse";
    static constexpr std::tuple fields{
        field("message", &TagResponse::message),
        field("items", &TagResponse::items),
    };
};

}  // namespace morvex::json


namespace morvex {

// One POST per asset, in order, each logged just before it is sent; the
// first failure ends the run (earlier assets stay tagged).
Result<void> add_tags(Runtime& runtime, const http::Connection& connection, std::string_view org_id,
                      const std::vector<std::string>& asset_ids, std::string_view tag_name,
                      const std::optional<std::string>& tag_value);

// "Adding tag {name} = Some(\"{value}\") to device: {asset}" (or "= None").
std::string tagging_message(std::string_view asset_id, std::string_view tag_name,
                            const std::optional<std::string>& tag_value);

}  // namespace morvex
