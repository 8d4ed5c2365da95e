// Query documents: the page-0 and page-1 request bodies and the page-0 debug
// rendering, or the exact error text.
#include <gtest/gtest.h>

#include "morvex/operations/query.hpp"
#include "support.hpp"

namespace {

using golden::Case;

morvex::UnifiedRequest device_request(morvex::Query query, std::int64_t page) {
    return morvex::UnifiedRequest{morvex::AssetType::Device, std::move(query), std::nullopt, {page, 250}};
}

class GoldenQueryDocs : public ::testing::TestWithParam<Case> {};

TEST_P(GoldenQueryDocs, MatchesReference) {
    const Case& c = GetParam();
    ASSERT_EQ(c.load_error, "");
    const auto& want = golden::expected(c);
    auto query = morvex::parse_query(golden::text(c.data, "input"));
    if (!golden::expected_ok(c)) {
        ASSERT_FALSE(query.has_value()) << "read as: " << morvex::request_body(device_request(*query, 0));
        EXPECT_EQ(query.error().message(), golden::text(want, "error"));
        return;
    }
    ASSERT_TRUE(query.has_value()) << query.error().message();
    auto page0 = device_request(*query, 0);
    EXPECT_EQ(morvex::request_body(page0), golden::text(want, "body_page0"));
    EXPECT_EQ(morvex::debug_rendering(page0), golden::text(want, "debug_page0"));
    EXPECT_EQ(morvex::request_body(device_request(*query, 1)), golden::text(want, "body_page1"));
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenQueryDocs, ::testing::ValuesIn(golden::load("query_docs.jsonl")),
                         golden::case_name);

}  // namespace
