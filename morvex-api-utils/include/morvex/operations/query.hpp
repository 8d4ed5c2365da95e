// The asset query model: the query document a caller writes, the request
// body of one page, and the page the platform answers with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "morvex/error.hpp"
#include "morvex/http/http.hpp"
#include "morvex/json/record.hpp"
#include "morvex/json/value.hpp"

namespace morvex {

enum class SearchCombinator { And, Or };

enum class SearchOperator {
    Equals,
    NotEquals,
    Matches,
    NotMatches,
    In,
    NotIn,
    Between,
    Like,
    NotLike,
    Greater,
    GreaterEquals,
    Less,
    LessEquals,
    Exists,
    NotExists,
    Contains,
    NotContains,
};

// The kind of asset a request is about; shown in the log, never sent.
enum class AssetType { Device, DeviceSoftware, User, DeviceVulnerabilities };

// One condition, a group of nested rules, or both. Nothing is required and
// nothing is checked: the platform interprets the tree.
struct Rule {
    std::optional<std::string> entity_type;
    std::optional<std::string> field;
    std::optional<SearchOperator> search_operator;
    std::optional<json::Value> value;  // a JSON null reads as no value
    std::optional<std::string> scope;
    std::optional<bool> negate;
    std::optional<SearchCombinator> combinator;
    std::optional<std::vector<Rule>> rules;
};

struct Query {
    SearchCombinator combinator = SearchCombinator::And;
    std::optional<std::vector<Rule>> rules;  // an empty list is kept and written
};

struct Sorter {
    std::string field;
    std::string direction;
};

struct PaginationRequest {
    std::int64_t page = 0;
    std::int64_t per_page = 0;
};

struct UnifiedRequest {
    AssetType asset_type = AssetType::Device;
    Query query;
    std::optional<std::vector<Sorter>> sort;
    PaginationRequest pagination;
};

struct PaginationResponse {
    std::int64_t total = 0;
    std::int64_t page = 0;
    std::int64_t per_page = 0;
};

// One result item: any members, any values, held in key order.
using ResultItem = json::Object;

struct UnifiedAssets {
    std::vector<ResultItem> items;
    PaginationResponse pagination;
};

// The same page with its items handed to a builder as they are read.
struct UnifiedAssetsBuilt {
    json::BuiltObjects items;
    PaginationResponse pagination;
};

// A query document (UTF-8 text) as a Query.
Result<Query> parse_query(std::string_view document);
// The request body: {"query":...,"sort":... if present,"pagination":...}.
std::string request_body(const UnifiedRequest& request);
// "UnifiedRequest { asset_type: Device, query: Query { ... }, ... }"
std::string debug_rendering(const UnifiedRequest& request);
// One page of results from a response text already decoded to UTF-8.
Result<UnifiedAssets> parse_unified_assets(std::string_view text);

}  // namespace morvex

namespace morvex::json {

template <>
struct EnumInfo<SearchCombinator> {
    static constexpr std::array<EnumVariant, 2> variants{{{"and", "AND"}, {"or", "OR"}}};
    static constexpr std::array<EnumSpelling, 4> spellings{{{"AND", 0}, {"and", 0}, {"OR", 1}, {"or", 1}}};
    static constexpr std::array<std::string_view, 2> listed{"AND", "OR"};
};

template <>
struct EnumInfo<SearchOperator> {
    static constexpr std::array<EnumVariant, 17> variants{{
        {"equals", "Equals"},
        {"not_equals", "NotEquals"},
        {"matches", "Matches"},
        {"not_matches", "NotMatches"},
        {"in", "In"},
        {"not_in", "NotIn"},
        {"between", "Between"},
        {"like", "Like"},
        {"not_like", "NotLike"},
        {"greater", "Greater"},
        {"greater_equals", "GreaterEquals"},
        {"less", "Less"},
        {"less_equals", "LessEquals"},
        {"exists", "Exists"},
        {"not_exists", "NotExists"},
        {"contains", "Contains"},
        {"not_contains", "NotContains"},
    }};
    static constexpr auto spellings = [] {
        std::array<EnumSpelling, variants.size()> out{};
        for (std::size_t i = 0; i < variants.size(); ++i) out[i] = {variants[i].written, static_cast<int>(i)};
        return out;
    }();
    static constexpr auto listed = [] {
        std::array<std::string_view, variants.size()> out{};
        for (std::size_t i = 0; i < variants.size(); ++i) out[i] = variants[i].written;
        return out;
    }();
};

template <>
struct EnumInfo<AssetType> {
    static constexpr std::array<EnumVariant, 4> variants{{
        {"", "Device"},
        {"", "DeviceSoftware"},
        {"", "User"},
        {"", "DeviceVulnerabilities"},
    }};
};

template <>
struct RecordInfo<Rule> {
    static constexpr std::string_view name = "Rule";
    static constexpr std::tuple fields{
        field_omitted_when_absent("entity_type", &Rule::entity_type),
        field_omitted_when_absent("field", &Rule::field),
        field_omitted_when_absent("operator", &Rule::search_operator),
        field_omitted_when_absent("value", &Rule::value),
        field_omitted_when_absent("scope", &Rule::scope),
        field_omitted_when_absent("negate", &Rule::negate),
        field_omitted_when_absent("combinator", &Rule::combinator),
        field_omitted_when_absent("rules", &Rule::rules),
    };
};

template <>
struct RecordInfo<Query> {
    static constexpr std::string_view name = "Query";
    static constexpr std::tuple fields{
        field("combinator", &Query::combinator),
        field_omitted_when_absent("rules", &Query::rules),
    };
};

template <>
struct RecordInfo<Sorter> {
    static constexpr std::string_view name = "Sorter";
    static constexpr std::tuple fields{
        field("field", &Sorter::field),
        field("direction", &Sorter::direction),
    };
};

template <>
struct RecordInfo<PaginationRequest> {
    static constexpr std::string_view name = "PaginationRequest";
    static constexpr std::tuple fields{
        field("page", &PaginationRequest::page),
        field("per_page", &PaginationRequest::per_page),
    };
};

template <>
struct RecordInfo<UnifiedRequest> {
    static constexpr std::string_view name = "UnifiedRequest";
    static constexpr std::tuple fields{
        field_not_written("asset_type", &UnifiedRequest::asset_type),
        field("query", &UnifiedRequest::query),
        field_omitted_when_absent("sort", &UnifiedRequest::sort),
        field("pagination", &UnifiedRequest::pagination),
    };
};

template <>
struct RecordInfo<PaginationResponse> {
    static constexpr std::string_view name = "PaginationResponse";
    static constexpr std::tuple fields{
        field("total", &PaginationResponse::total),
        field("page", &PaginationResponse::page),
        field("per_page", &PaginationResponse::per_page),
    };
};

template <>
struct RecordInfo<UnifiedAssets> {
    static constexpr std::string_view name = "UnifiedAssets";
    static constexpr std::tuple fields{
        field("items", &UnifiedAssets::items),
        field("pagination", &UnifiedAssets::pagination),
    };
};

template <>
struct RecordInfo<UnifiedAssetsBuilt> {
    static constexpr std::string_view name = "UnifiedAssets";
    static constexpr std::tuple fields{
        field("items", &UnifiedAssetsBuilt::items),
        field("pagination", &UnifiedAssetsBuilt::pagination),
    };
};

}  // namespace morvex::json


namespace morvex {

inline constexpr std::int64_t query_page_size = 250;
// A platform that never sends a short page would otherwise be asked for
// pages until memory runs out: 8,000 pages (2,000,000 assets) is far above
// any real inventory and still fits in memory.
inline constexpr std::int64_t default_query_page_limit = 8000;

// One page for a request: POST /v3/asset/device.
Result<UnifiedAssets> cas_query_with_request(Runtime& runtime, const http::Connection& connection,
                                             std::string_view org_id, const UnifiedRequest& request);

// Pages of 250 from page 0 until the first page with fewer items; `page_limit`
// full pages in a row end the run with an error. Every item goes to `items`
// (as one object of the builder's) while its page is read; a builder that
// stops ends the run with Error::interrupted().
Result<void> cas_query_with_paging(Runtime& runtime, const http::Connection& connection, std::string_view org_id,
                                   Query query, AssetType asset_type, json::Builder& items,
                                   std::int64_t page_limit = default_query_page_limit);

// The same, collecting every item.
Result<std::vector<ResultItem>> cas_query_with_paging(Runtime& runtime, const http::Connection& connection,
                                                      std::string_view org_id, Query query, AssetType asset_type,
                                                      std::int64_t page_limit = default_query_page_limit);

}  // namespace morvex
