/*
 * Thin wrappers that bind the query, request and asset types to the generic JSON reader and
 * writers; reading always treats input as text and reports failures through Result.
 */
#include "morvex/operations/query.hpp"

namespace morvex {

Result<Query> parse_query(std::string_view document) { return json::read<Query>(document, json::Input::Text); }

std::string request_body(const UnifiedRequest& request) { return json::write(request); }

std::string debug_rendering(const UnifiedRequest& request) { return json::debug(request); }

Result<UnifiedAssets> parse_unified_assets(std::string_view text) {
    return json::read<UnifiedAssets>(text, json::Input::Text);
}

}  // namespace morvex
