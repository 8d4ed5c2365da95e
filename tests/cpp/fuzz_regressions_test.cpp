// Inputs the fuzz targets stopped on, kept as ordinary cases (their bytes
// also seed the fuzzers, from fuzz/regressions/).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "morvex/config/config.hpp"
#include "morvex/json/json.hpp"
#include "morvex/operations/query.hpp"

namespace {

using morvex::config::Config;

// Non-ASCII characters where the TOML reader looks for whitespace reach a
// branch of its character tables that is marked unreachable. Built as we
// build it, the branch answers "not whitespace"; these pin that answer.
struct TomlCase {
    const char* name;
    std::string document;
    std::string outcome;  // "token:<api_token>" or the error message
};

void PrintTo(const TomlCase& c, std::ostream* os) { *os << c.name; }

class NonAsciiWhereWhitespaceMayStand : public ::testing::TestWithParam<TomlCase> {};

TEST_P(NonAsciiWhereWhitespaceMayStand, IsNotWhitespace) {
    auto config = Config::parse(GetParam().document);
    std::string outcome;
    if (config) {
        auto profile = config->get_profile("p");
        outcome = profile ? "token:" + (*profile)->api_token : "no profile";
    } else {
        outcome = config.error().message();
    }
    EXPECT_EQ(outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Toml, NonAsciiWhereWhitespaceMayStand,
    ::testing::Values(
        TomlCase{"unquoted_value", "[profiles.p]\napi_token = \u00abZq9\u00bb\napi_host = \"h\"\n",
                 "Error while parsing value: could not determine value type at line 2 column 13"},
        TomlCase{"after_a_value", "[profiles.p]\napi_token = \"t\" \u0410\napi_host = \"h\"\n",
                 "Error while parsing key-value pair: expected a comment or whitespace at line 2 column 17"},
        TomlCase{"after_a_line_ending_backslash", "[profiles.p]\napi_token = \"\"\"a\\\n\u00e9\"\"\"\napi_host = \"h\"\n",
                 "token:a\u00e9"}),
    [](const auto& info) { return std::string(info.param.name); });

// A query document at the nesting limit makes a request body one level
// deeper (it sits inside {"query": ...}); writing it must not care.
TEST(QueryAtTheDepthLimit, WritesTheFullBody) {
    const std::string nested = std::string(124, '[') + std::string(124, ']');
    const std::string document = "{\"combinator\":\"AND\",\"rules\":[{\"value\":" + nested + "},{\"field\":\"after\"}]}";
    auto query = morvex::parse_query(document);
    ASSERT_TRUE(query.has_value()) << query.error().message();
    morvex::UnifiedRequest request{morvex::AssetType::Device, *query, std::nullopt, {0, 250}};
    EXPECT_EQ(morvex::request_body(request), "{\"query\":{\"combinator\":\"and\",\"rules\":[{\"value\":" + nested +
                                                 "},{\"field\":\"after\"}]},\"pagination\":{\"page\":0,\"per_page\":250}}");
    // One more level and the document itself is refused.
    const std::string deeper = "{\"combinator\":\"AND\",\"rules\":[{\"value\":[" + nested + "]}]}";
    auto refused = morvex::parse_query(deeper);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message().find("recursion limit exceeded"), std::string::npos) << refused.error().message();
}

}  // namespace
