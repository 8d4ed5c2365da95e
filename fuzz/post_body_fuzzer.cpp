// POST response bodies are decoded to UTF-8 text first (invalid sequences
// become U+FFFD) and then read as the two POST records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "morvex/json/json.hpp"
#include "morvex/operations/query.hpp"
#include "morvex/operations/tag.hpp"

using namespace morvex;
using json::Input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
