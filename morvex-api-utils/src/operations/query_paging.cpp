// Running an asset query page by page.
#include <fmt/format.h>

#include "morvex/log.hpp"
#include "morvex/operations/api_client.hpp"
#include "morvex/operations/query.hpp"
#include "morvex/operations/query_page.hpp"

namespace morvex {

// A single POST decoded whole into UnifiedAssets, without paging or streaming into a builder.
Result<UnifiedAssets> cas_query_with_request(Runtime& runtime, const http::Connection& connection,
                                             std::string_view org_id, const UnifiedRequest& request) {
    std::string url = std::string(connection.api_host) + "/v3/asset/device";
    return post_json<UnifiedAssets>(runtime, connection, url, org_id, request);
}

// Posts the query once per page, starting at page 0, and feeds each page's items into the caller's
// builder. It stops at the first page shorter than per_page and fails after page_limit pages. With
// page_limit 3, pages 0, 1 and 2 are fetched, and if all three are full the fourth pass returns
// the error.
Result<void> cas_query_with_paging(Runtime& runtime, const http::Connection& connection, std::string_view org_id,
                                   Query query, AssetType asset_type, json::Builder& items,
                                   std::int64_t page_limit) {
    UnifiedRequest request{asset_type, std::move(query), std::nullopt, PaginationRequest{0, query_page_size}};
    // The guard skips building the debug rendering when Debug lines would be dropped anyway.
    if (log::enabled(log::Level::Debug)) {
        log::write(log::Level::Debug, log::target::query, "Querying with request: " + debug_rendering(request));
    }
    const std::string url = std::string(connection.api_host) + "/v3/asset/device";
    while (true) {
        if (request.pagination.page >= page_limit) {
            return fail(Error(fmt::format(
                "the platform sent {} full pages ({} assets) without a last, shorter page; stopped there "
                "(MORVEX_QUERY_PAGE_LIMIT raises the limit)",
                page_limit, page_limit * query_page_size)));
        }
        // Each page gets a fresh record whose builder points at the shared items, so items
        // accumulate across pages.
        UnifiedAssetsBuilt page{json::BuiltObjects{&items}, {}};
        // Pages repeat the objects of the last one; each builds on what it learnt.
        Result<void> read = post_page_into(runtime, connection, url, org_id, request, page, items.shapes());
        if (!read) return read;
        // A full page means more may follow; a page one item short, or an empty page, is the last.
        if (static_cast<std::int64_t>(page.items.count) < request.pagination.per_page) return {};
        ++request.pagination.page;
    }
}

// Collects every item into a ValueBuilder and then takes each built value as an object; on failure
// nothing gathered so far is returned.
Result<std::vector<ResultItem>> cas_query_with_paging(Runtime& runtime, const http::Connection& connection,
                                                      std::string_view org_id, Query query, AssetType asset_type,
                                                      std::int64_t page_limit) {
    json::ValueBuilder items;
    Result<void> run = cas_query_with_paging(runtime, connection, org_id, std::move(query), asset_type, items,
                                             page_limit);
    if (!run) return fail(std::move(run.error()));
    std::vector<ResultItem> all;
    all.reserve(items.values().size());
    for (json::Value& item : items.values()) all.push_back(std::move(item.as_object()));
    return all;
}

}  // namespace morvex
