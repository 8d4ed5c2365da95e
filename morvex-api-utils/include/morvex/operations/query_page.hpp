// One page of a query run, its items built while the page arrives.
#pragma once

#include <string>
#include <string_view>

#include "morvex/http/http.hpp"
#include "morvex/json/page_feeder.hpp"
#include "morvex/operations/query.hpp"

namespace morvex {

// Hands a page's body to a PageFeeder while it arrives, when the body is
// text as it stands (UTF-8 without a byte order mark).
class ArrivingPage final : public http::BodyListener {
public:
    ArrivingPage(json::Builder& builder, json::ShapeMemory& shapes) noexcept : feeder_("items", builder, shapes) {}

    bool arrived(std::string_view body, std::string_view content_type) override;

    const json::PageFeeder& feeder() const noexcept { return feeder_; }
    // Whether a body of `size` bytes, all seen here, is the text it decodes to.
    bool text_as_is(std::size_t size) const noexcept {
        return text_as_is_ && feeder_.valid_end() == size;
    }

private:
    json::PageFeeder feeder_;
    bool encoding_checked_ = false;
    bool text_as_is_ = false;
};

// The whole page once its last byte arrived: the items `arriving` built are
// passed over, the rest is read into `page` with every check and error of a
// read of the whole page. A builder that stopped gives Error::interrupted().
Result<void> read_arrived_page(std::string body, std::string_view content_type, const ArrivingPage& arriving,
                               UnifiedAssetsBuilt& page, json::ShapeMemory& shapes);

// POSTs `request` to `url` and reads the answer into `page` as it arrives.
Result<void> post_page_into(Runtime& runtime, const http::Connection& connection, std::string_view url,
                            std::string_view target_org, const UnifiedRequest& request, UnifiedAssetsBuilt& page,
                            json::ShapeMemory& shapes);

}  // namespace morvex
