// Query documents (always valid UTF-8: they come from a Python str) read as
// a Query, then written as the request bodies of the first two pages.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "morvex/json/json.hpp"
#include "morvex/operations/query.hpp"

using namespace morvex;
using json::Input;

namespace {

void check_request(const Query& query, std::int64_t page) {
    UnifiedRequest request{AssetType::Device, query, std::nullopt, PaginationRequest{page, query_page_size}};
    const std::string body = request_body(request);
    // Exactly {"query":<the query as written>,"pagination":{...}}. The body is
    // one level deeper than the document, so it is compared as text rather
    // than read back (a document at the depth limit makes a body past it).
    const std::string written = json::write(query);
    const std::string pagination =
        "{\"page\":" + std::to_string(page) + ",\"per_page\":" + std::to_string(query_page_size) + "}";
    fuzz::require(body == "{\"query\":" + written + ",\"pagination\":" + pagination + "}", "unexpected request body",
                  body);
    fuzz::require(json::is_valid_utf8(body), "request body is not UTF-8", body);

    // The query as written reads back to itself.
    auto again = parse_query(written);
    if (!again) fuzz::fail("written query does not read back", again.error().message() + " in " + written);
    fuzz::require(json::write(*again) == written, "written query reads back differently", written);

    const std::string rendered = debug_rendering(request);
    fuzz::require(json::is_valid_utf8(rendered), "debug rendering is not UTF-8", rendered);
    fuzz::require(rendered.starts_with("UnifiedRequest { asset_type: Device, query: Query { combinator: "),
                  "debug rendering has another shape", rendered);
    fuzz::require(rendered.ends_with(", sort: None, pagination: PaginationRequest { page: " + std::to_string(page) +
                                     ", per_page: 250 } }"),
                  "debug rendering ends wrong", rendered);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string document = json::decode_utf8_lossy(fuzz::as_text(data, size));
    auto query = fuzz::read_and_check<Query>(document, Input::Text);
    auto entry = parse_query(document);
    fuzz::require(entry.has_value() == query.has_value(), "parse_query disagrees with parse");
    if (!query) {
        fuzz::require(entry.error().message() == query.error().text(), "parse_query error differs",
                      entry.error().message());
        return 0;
    }
    check_request(*query, 0);
    check_request(*query, 1);
    return 0;
}
