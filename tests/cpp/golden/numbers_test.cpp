// Number literals: how each is held, written back and rendered, both as a
// member of a result item and as the value of a query rule.
#include <gtest/gtest.h>

#include <bit>

#include <fmt/format.h>

#include "morvex/operations/query.hpp"
#include "support.hpp"

namespace {

using golden::Case;
namespace json = morvex::json;

std::string repr_name(const json::Number& number) {
    switch (number.repr()) {
        case json::Number::Repr::U64: return "u64";
        case json::Number::Repr::I64: return "i64";
        case json::Number::Repr::F64: return "f64";
    }
    return "?";
}

class GoldenNumbers : public ::testing::TestWithParam<Case> {};

TEST_P(GoldenNumbers, AsResultItemMember) {
    const Case& c = GetParam();
    ASSERT_EQ(c.load_error, "");
    const auto& want = golden::expected(c);
    auto page = morvex::parse_unified_assets(golden::text(c.data, "input"));
    if (!golden::expected_ok(c)) {
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error().message(), golden::text(want, "error"));
        return;
    }
    ASSERT_TRUE(page.has_value()) << page.error().message();
    ASSERT_EQ(page->items.size(), 1u);
    const json::Value* v = page->items[0].find("v");
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->is_number());
    const json::Number& number = v->as_number();
    EXPECT_EQ(repr_name(number), golden::text(want, "repr"));
    EXPECT_EQ(json::to_json(*v), golden::text(want, "value_written"));
    EXPECT_EQ(json::debug_string(*v), golden::text(want, "debug"));
    EXPECT_EQ(json::write(page->items[0]), golden::text(want, "record"));
    if (golden::has(want, "f64_bits")) {
        EXPECT_EQ(fmt::format("{:016x}", std::bit_cast<std::uint64_t>(number.f64())), golden::text(want, "f64_bits"));
    }
}

// Only literals that read have a query form.
TEST_P(GoldenNumbers, AsQueryRuleValue) {
    const Case& c = GetParam();
    ASSERT_EQ(c.load_error, "");
    if (!golden::has(c.data, "query_input")) {
        EXPECT_FALSE(golden::expected_ok(c));
        return;
    }
    const auto& want = golden::expected(c);
    auto query = morvex::parse_query(golden::text(c.data, "query_input"));
    ASSERT_TRUE(query.has_value()) << query.error().message();
    morvex::UnifiedRequest request{morvex::AssetType::Device, std::move(*query), std::nullopt, {0, 250}};
    EXPECT_EQ(morvex::request_body(request), golden::text(want, "query_body_page0"));
    EXPECT_EQ(morvex::debug_rendering(request), golden::text(want, "query_debug_page0"));
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenNumbers, ::testing::ValuesIn(golden::load("numbers.jsonl")), golden::case_name);

}  // namespace
