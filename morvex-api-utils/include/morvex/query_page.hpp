// One page of a query run, its items built while the page arrives.
#pragma once

#include <string>
#include <string_view>

#include "morvex/http.hpp"
#include "morvex/json/page_feeder.hpp"
#include "morvex/query.hpp"

namespace morvex {

// Hands a page's body to a PageFeeder while it arrives, when the body is
// text as it stands (UTF-8 without a byte order mark).
class ArrivingPage final : public http::BodyListener {
public:
    ArrivingPage(json::Builder& builder, json::ShapeMemory& shapes) noexcept : feeder_("items", builder, shapes) {}

    bool arrived(std::string_view body, std::string_view content_type) override;

    const json::PageFeeder& feeder() const noexcept { return feeder_; }

private:
    json::PageFeeder feeder_;
    bool encoding_checked_ = false;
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
