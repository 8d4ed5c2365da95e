// Response bodies: GET bodies read as raw bytes, POST bodies read as text
// after lossy UTF-8 decoding. Each record is compared as the JSON text of the
// value it turns into (keys sorted, numbers typed), or the error text.
#include <gtest/gtest.h>

#include "morvex/operations/integrations.hpp"
#include "morvex/operations/orgs.hpp"
#include "morvex/operations/query.hpp"
#include "morvex/operations/tag.hpp"
#include "support.hpp"

namespace {

using golden::Case;
namespace json = morvex::json;

std::vector<std::string> expected_records(const Case& c) {
    std::vector<std::string> records;
    const json::Value* list = golden::member(golden::expected(c), "records");
    if (list && list->is_array()) {
        for (const json::Value& record : list->as_array()) records.push_back(record.is_string() ? record.as_string() : "?");
    }
    return records;
}

template <class T, class Items>
void check_outcome(const Case& c, const morvex::Result<T>& result, Items items) {
    const auto& want = golden::expected(c);
    if (!golden::expected_ok(c)) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), golden::text(want, "error"));
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message();
    std::vector<std::string> written;
    for (const auto& record : items(*result)) written.push_back(json::to_json(json::to_value(record)));
    EXPECT_EQ(written, expected_records(c));
}

class GoldenGetBodies : public ::testing::TestWithParam<Case> {};

TEST_P(GoldenGetBodies, MatchesReference) {
    const Case& c = GetParam();
    ASSERT_EQ(c.load_error, "");
    const std::string body = golden::input_bytes(c);
    const std::string record = golden::text(c.data, "record");
    if (record == "OrganizationResults") {
        check_outcome(c, json::read<morvex::OrganizationResults>(body, json::Input::Bytes),
                      [](const morvex::OrganizationResults& r) { return r.orgs; });
    } else if (record == "IntegrationConfigResponse") {
        auto result = json::read<morvex::IntegrationConfigResponse>(body, json::Input::Bytes);
        check_outcome(c, result, [](const morvex::IntegrationConfigResponse& r) { return r.items; });
        // The token as JSON text, or null when it was absent or null.
        if (result && golden::has(golden::expected(c), "continuation_token_read")) {
            const json::Value& token = *golden::member(golden::expected(c), "continuation_token_read");
            if (token.is_null()) {
                EXPECT_FALSE(result->continuation_token.has_value());
            } else {
                ASSERT_TRUE(result->continuation_token.has_value());
                EXPECT_EQ(json::to_json(*result->continuation_token), token.as_string());
            }
        }
    } else {
        FAIL() << "unknown record " << record;
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenGetBodies, ::testing::ValuesIn(golden::load("get_bodies.jsonl")),
                         golden::case_name);

class GoldenPostBodies : public ::testing::TestWithParam<Case> {};

TEST_P(GoldenPostBodies, MatchesReference) {
    const Case& c = GetParam();
    ASSERT_EQ(c.load_error, "");
    const std::string text = json::decode_utf8_lossy(golden::input_bytes(c));
    if (golden::has(c.data, "decoded_text")) {
        EXPECT_EQ(text, golden::text(c.data, "decoded_text"));
    }
    const auto& want = golden::expected(c);
    const std::string record = golden::text(c.data, "record");
    if (record == "UnifiedAssets") {
        auto result = morvex::parse_unified_assets(text);
        check_outcome(c, result, [](const morvex::UnifiedAssets& page) { return page.items; });
        if (result && golden::has(want, "pagination_read")) {
            EXPECT_EQ(json::to_value(result->pagination), *golden::member(want, "pagination_read"));
        }
    } else if (record == "TagResponse") {
        auto result = json::read<morvex::TagResponse>(text, json::Input::Text);
        check_outcome(c, result, [](const morvex::TagResponse&) { return std::vector<json::Value>{}; });
        if (result && golden::has(want, "message_read")) {
            EXPECT_EQ(result->message, golden::text(want, "message_read"));
            const json::Value& count = *golden::member(want, "items_read");
            EXPECT_EQ(json::Value(json::Number::from_u64(result->items.size())), count);
        }
    } else {
        FAIL() << "unknown record " << record;
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenPostBodies, ::testing::ValuesIn(golden::load("post_bodies.jsonl")),
                         golden::case_name);

}  // namespace
