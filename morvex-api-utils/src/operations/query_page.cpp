#include "morvex/operations/query_page.hpp"

#include "morvex/http/charset.hpp"
#include "morvex/json/record.hpp"

namespace morvex {

bool ArrivingPage::arrived(std::string_view body, std::string_view content_type) {
    if (!encoding_checked_) {
        if (body.size() < 3) return true;  // a byte order mark may still be coming
        encoding_checked_ = true;
        try {
            text_as_is_ = http::keeps_utf8_as_is(body.substr(0, 3), content_type);
        } catch (...) {
            text_as_is_ = false;
        }
        if (!text_as_is_) feeder_.give_up();  // the whole read decodes it
    }
    return feeder_.arrived(body);
}

Result<void> read_arrived_page(std::string body, std::string_view content_type, const ArrivingPage& arriving,
                               UnifiedAssetsBuilt& page, json::ShapeMemory& shapes) {
    const json::PageFeeder& feeder = arriving.feeder();
    if (feeder.builder_stopped()) return fail(Error::interrupted());
    // Items built early lie in the text as it stands. It was checked as it
    // arrived; decoding it would change nothing, unless it is not all valid.
    std::string text = arriving.text_as_is(body.size()) ? std::move(body)
                                                        : http::decode_body_text(std::move(body), content_type);
    page.items.built_ends = feeder.built_ends();
    return json::read_into(text, json::Input::Text, page, &shapes);
}

Result<void> post_page_into(Runtime& runtime, const http::Connection& connection, std::string_view url,
                            std::string_view target_org, const UnifiedRequest& request, UnifiedAssetsBuilt& page,
                            json::ShapeMemory& shapes) {
    ArrivingPage arriving(*page.items.builder, shapes);
    Result<http::Response> response =
        http::send(runtime, connection, http::Method::Post, url, target_org, json::write(request), &arriving);
    if (arriving.feeder().builder_stopped()) return fail(Error::interrupted());
    if (!response) return fail(std::move(response.error()));
    return read_arrived_page(std::move(response->body), response->content_type, arriving, page, shapes);
}

}  // namespace morvex
