// Tagging: the request body of one asset, and the tag value as the log line
// quotes it (`Some("...")` or `None`).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "morvex/operations/tag.hpp"
#include "support.hpp"

namespace {

using golden::Case;
namespace json = morvex::json;

class GoldenTagRequests : public ::testing::TestWithParam<Case> {};

TEST_P(GoldenTagRequests, BodyAndLogLine) {
    const Case& c = GetParam();
    ASSERT_EQ(c.load_error, "");
    const auto& want = golden::expected(c);
    const std::string asset_id = golden::text(c.data, "asset_id");
    const std::string tag_name = golden::text(c.data, "tag_name");
    std::optional<std::string> tag_value;
    if (const json::Value* value = golden::member(c.data, "tag_value"); value && value->is_string()) {
        tag_value = value->as_string();
    }
    const morvex::TagRequest request{{morvex::TagRequestItem{asset_id, tag_name, tag_value}}};
    EXPECT_EQ(json::write(request), golden::text(want, "body"));
    EXPECT_EQ(fmt::format("Adding tag {} = {} to device: {}", tag_name, json::debug(tag_value), asset_id),
              golden::text(want, "log_message"));
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenTagRequests, ::testing::ValuesIn(golden::load("tag_requests.jsonl")),
                         golden::case_name);

}  // namespace
