// POST response bodies are decoded to UTF-8 text first (invalid sequences
// become U+FFFD) and then read as the two POST records; query pages also
// arrive in random parts and are read while they arrive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "morvex/http/charset.hpp"
#include "morvex/json/json.hpp"
#include "morvex/operations/query.hpp"
#include "morvex/operations/query_page.hpp"
#include "morvex/operations/tag.hpp"

using namespace morvex;
using json::Input;

namespace {

// A page as bytes off the wire, arriving in parts whose sizes come from the
// input itself, reads to what the page read whole reads to.
void check_arriving_in_parts(std::string_view bytes) {
    constexpr std::string_view type = "application/json";
    json::ValueBuilder whole_items;
    UnifiedAssetsBuilt whole{{&whole_items}, {}};
    const Result<void> whole_read =
        json::read_into(http::decode_body_text(bytes, type), Input::Text, whole, &whole_items.shapes());

    json::ValueBuilder items;
    UnifiedAssetsBuilt page{{&items}, {}};
    ArrivingPage arriving(items, items.shapes());
    std::string body;
    std::uint32_t parts = 2166136261u;
    for (unsigned char byte : bytes) parts = (parts ^ byte) * 16777619u;
    while (body.size() < bytes.size()) {
        parts = parts * 1103515245u + 12345u;
        const std::size_t part = 1 + (parts >> 16) % (parts & 1 ? 7 : 300);
        body.append(bytes.substr(body.size(), part));
        fuzz::require(arriving.arrived(body, type), "a value builder stopped");
    }
    const Result<void> read = read_arrived_page(std::move(body), type, arriving, page, items.shapes());
    fuzz::require(read.has_value() == whole_read.has_value(), "the page read in parts succeeds differently");
    if (!read) {
        fuzz::require(read.error().message() == whole_read.error().message(),
                      "the page read in parts fails differently", read.error().message());
        return;
    }
    fuzz::require(page.items.count == whole.items.count && items.values() == whole_items.values(),
                  "the page read in parts has other items");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_arriving_in_parts(fuzz::as_text(data, size));
    const std::string text = json::decode_utf8_lossy(fuzz::as_text(data, size));

    fuzz::read_and_check<TagResponse>(text, Input::Text);

    auto assets = fuzz::read_and_check<UnifiedAssets>(text, Input::Text);
    // The library's entry point and the generic one are the same read.
    auto entry = parse_unified_assets(text);
    fuzz::require(entry.has_value() == assets.has_value(), "parse_unified_assets disagrees with parse");
    if (!entry) {
        fuzz::require(entry.error().message() == assets.error().text(), "parse_unified_assets error differs",
                      entry.error().message());
        json::ValueBuilder built_items;
        UnifiedAssetsBuilt built{{&built_items}, {}};
        auto read = json::read_into(text, Input::Text, built);
        fuzz::require(!read && read.error().message() == assets.error().text(), "the built page fails differently");
        return 0;
    }
    fuzz::require(entry->items.size() == assets->items.size(), "item count differs");
    // Items handed to a builder as the page is read are the items kept.
    json::ValueBuilder built_items;
    UnifiedAssetsBuilt built{{&built_items}, {}};
    fuzz::require(json::read_into(text, Input::Text, built).has_value(), "the built page fails where the kept one reads");
    fuzz::require(built.items.count == assets->items.size() && built_items.values().size() == built.items.count,
                  "built item count differs");
    for (std::size_t i = 0; i < built.items.count; ++i) {
        fuzz::require(built_items.values()[i] == json::Value(assets->items[i]), "built item differs");
    }
    for (const ResultItem& item : entry->items) {
        json::Value value{ResultItem(item)};
        fuzz::check_value_round_trip(value);
    }
    return 0;
}
