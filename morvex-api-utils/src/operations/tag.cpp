/*
 * Adds one tag to each listed asset in turn, posting one single-item TagRequest per asset and
 * logging each at Info. The first failure stops the loop, so earlier assets stay tagged and later
 * ones are never sent.
 */
#include "morvex/operations/tag.hpp"

#include "morvex/log.hpp"
#include "morvex/operations/api_client.hpp"

namespace morvex {

std::string tagging_message(std::string_view asset_id, std::string_view tag_name,
                            const std::optional<std::string>& tag_value) {
    // The optional value is written as Some(...) around its quoted form, or as None when absent.
    std::string value = tag_value ? "Some(" + json::debug_quoted(*tag_value) + ")" : std::string("None");
    return fmt::format("Adding tag {} = {} to device: {}", tag_name, value, asset_id);
}

Result<void> add_tags(Runtime& runtime, const http::Connection& connection, std::string_view org_id,
                      const std::vector<std::string>& asset_ids, std::string_view tag_name,
                      const std::optional<std::string>& tag_value) {
    std::string url = std::string(connection.api_host) + "/v2/tag/asset/unified/device";
    for (const std::string& asset_id : asset_ids) {
        if (log::enabled(log::Level::Info)) {
            log::write(log::Level::Info, log::target::tag, tagging_message(asset_id, tag_name, tag_value));
        }
        TagRequest request{{TagRequestItem{asset_id, std::string(tag_name), tag_value}}};
        // The response is decoded only to detect failure; its contents are not used.
        Result<TagResponse> response = post_json<TagResponse>(runtime, connection, url, org_id, request);
        if (!response) return fail(std::move(response.error()));
    }
    return {};
}

}  // namespace morvex
