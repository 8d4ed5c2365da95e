// Typed records: the written form, the value form the Python side converts,
// and the debug rendering, for the records the library declares.
#include <gtest/gtest.h>

#include "morvex/json/json.hpp"
#include "morvex/operations/integrations.hpp"
#include "morvex/operations/orgs.hpp"
#include "morvex/operations/query.hpp"
#include "morvex/operations/tag.hpp"

namespace {

namespace json = morvex::json;

// Both items are read and then turned back into values. Members missing from the input become null
// in the value form, even every member of a nested settings record that was given as an empty
// object. When settings is missing altogether, as in the second item, it becomes a single null
// instead of an object of nulls.
TEST(RecordValue, AbsentOptionalsBecomeNullAndKeysAreSorted) {
    const std::string body =
        R"({"items":[{"org_id":"o","id":"c","platform_id":"p","integration_id":"i","access_config_id":"a",)"
        R"("config_set":{"schema_id":"s","settings":{}},"enabled":true,"created_timestamp":"t1",)"
        R"("last_updated_timestamp":"t2"},{"org_id":"o","id":"d","platform_id":"p","integration_id":"i",)"
        R"("access_config_id":"a","config_set":{"schema_id":"s"},"label":"L","enabled":false,)"
        R"("created_timestamp":"t1","last_updated_timestamp":"t2"}]})";
    auto response = json::read<morvex::IntegrationConfigResponse>(body, json::Input::Bytes);
    ASSERT_TRUE(response.has_value()) << response.error().message();
    ASSERT_EQ(response->items.size(), 2u);
    // The expected keys run alphabetically, from access_config_id to platform_id, although the
    // input starts with org_id. So to_json emits sorted keys whatever order the record declares.
    EXPECT_EQ(json::to_json(json::to_value(response->items[0])),
              R"({"access_config_id":"a","config_set":{"schema_id":"s","settings":{"client_id":null,"database":null,)"
              R"("include_autoscaling_groups":null,"oauth_region":null,"project_id":null,"site_code":null}},)"
              R"("created_timestamp":"t1","enabled":true,"id":"c","integration_id":"i","label":null,)"
              R"("last_updated_timestamp":"t2","org_id":"o","platform_id":"p"})");
    EXPECT_EQ(json::to_json(json::to_value(response->items[1].config_set)), R"({"schema_id":"s","settings":null})");
}

// Request records differ from response records. Their unset optional members are left out of the
// output entirely instead of being written as null.
TEST(RecordValue, RequestRecordsLeaveAbsentMembersOut) {
    morvex::Rule rule;
    rule.field = "cpu";
    rule.value = json::Value(json::Number::from_f64(0.5));
    EXPECT_EQ(json::to_json(json::to_value(rule)), R"({"field":"cpu","value":0.5})");
    // Here the sorted value form and the declared-order written form agree only because field
    // sorts before value. A default Rule, with every member unset, writes as an empty object.
    EXPECT_EQ(json::write(rule), R"({"field":"cpu","value":0.5})");  // declared order
    EXPECT_EQ(json::write(morvex::Rule{}), "{}");
}

// Shared fixture: device assets, an OR query holding one negated greater-or-equal rule, no sort,
// and pagination page 0 with 250 per page.
morvex::UnifiedRequest example_request() {
    morvex::Rule rule;
    rule.search_operator = morvex::SearchOperator::GreaterEquals;
    rule.value = json::Value(json::Number::from_u64(10));
    rule.negate = true;
    morvex::Query query{morvex::SearchCombinator::Or, std::vector<morvex::Rule>{rule}};
    return morvex::UnifiedRequest{morvex::AssetType::Device, std::move(query), std::nullopt, {0, 250}};
}

// The body leaves out asset_type and the unset sort, and writes rule members in declared order.
// The debug rendering names every member, showing unset ones as None.
TEST(RecordRequest, BodyAndRenderingOfTheFirstPage) {
    const morvex::UnifiedRequest request = example_request();
    EXPECT_EQ(morvex::request_body(request),
              R"({"query":{"combinator":"or","rules":[{"operator":"greater_equals","value":10,"negate":true}]},)"
              R"("pagination":{"page":0,"per_page":250}})");
    // The same combinator renders as OR here but as "or" in the body, so the two forms use
    // separate spellings.
    EXPECT_EQ(morvex::debug_rendering(request),
              "UnifiedRequest { asset_type: Device, query: Query { combinator: OR, rules: Some([Rule { entity_type: None, "
              "field: None, operator: Some(GreaterEquals), value: Some(Number(10)), scope: None, negate: Some(true), "
              "combinator: None, rules: None }]) }, sort: None, pagination: PaginationRequest { page: 0, per_page: 250 } }");
}

// Resetting rules removes the rules key from the body rather than writing null. Sort appears
// between query and pagination only once it is set.
TEST(RecordRequest, SortSitsBetweenQueryAndPaginationWhenPresent) {
    morvex::UnifiedRequest request = example_request();
    request.asset_type = morvex::AssetType::DeviceVulnerabilities;
    request.query.rules.reset();
    request.sort = std::vector<morvex::Sorter>{{"hostname", "asc"}};
    EXPECT_EQ(morvex::request_body(request),
              R"({"query":{"combinator":"or"},"sort":[{"field":"hostname","direction":"asc"}],)"
              R"("pagination":{"page":0,"per_page":250}})");
    EXPECT_EQ(morvex::debug_rendering(request),
              "UnifiedRequest { asset_type: DeviceVulnerabilities, query: Query { combinator: OR, rules: None }, "
              "sort: Some([Sorter { field: \"hostname\", direction: \"asc\" }]), "
              "pagination: PaginationRequest { page: 0, per_page: 250 } }");
}

// The input mixes several forms: an operator given as an object, an upper-case combinator, an
// unknown junk member, and a rule in array form. The array form fills members by position, so "f"
// lands in field and -7 in value.
TEST(RecordRead, QueryWrittenBackReadsTheSame) {
    const std::string document =
        R"({"combinator":"or","rules":[{"field":"os","operator":{"in":null},"value":["linux",{"b":1,"a":[2.5,null]}],)"
        R"("negate":false},{"combinator":"AND","rules":[],"junk":{"x":[1,2]}},[null,"f",null,-7,null,null,null,null]]})";
    auto query = morvex::parse_query(document);
    ASSERT_TRUE(query.has_value()) << query.error().message();
    const std::string written = json::write(*query);
    // Writing normalizes the input. The operator object becomes its bare name, AND becomes and,
    // and junk is dropped. Keys inside the free-form value are sorted (a before b), while rule
    // keys keep declared order.
    EXPECT_EQ(written,
              R"({"combinator":"or","rules":[{"field":"os","operator":"in","value":["linux",{"a":[2.5,null],"b":1}],)"
              R"("negate":false},{"combinator":"and","rules":[]},{"field":"f","value":-7}]})");
    // Reading the written text again must give the same text, so the normalized form is a fixed
    // point.
    auto reread = morvex::parse_query(written);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(json::write(*reread), written);
}

// For both inputs, the reported column is that of the closing bracket: column 2 for "[]", and
// column 32 for the pagination array. Text and Bytes input share the message format.
TEST(RecordRead, ArrayFormLengthMessages) {
    auto one = json::read<morvex::OrganizationResults>("[]", json::Input::Bytes);
    ASSERT_FALSE(one.has_value());
    EXPECT_EQ(one.error().message(), "invalid length 0, expected struct OrganizationResults with 1 element at line 1 column 2");
    auto three = json::read<morvex::UnifiedAssets>(R"({"items":[],"pagination":[1, 2 ] })", json::Input::Text);
    ASSERT_FALSE(three.has_value());
    EXPECT_EQ(three.error().message(),
              "invalid length 2, expected struct PaginationResponse with 3 elements at line 1 column 32");
}

// Unlike Rule, a tag's missing value is written as an explicit null. A missing value is not
// omitted.
TEST(RecordRead, TagRequestBodyWithAndWithoutValue) {
    EXPECT_EQ(json::write(morvex::TagRequest{{{"A1", "env", "prod"}}}),
              R"({"items":[{"id":"A1","name":"env","value":"prod"}]})");
    EXPECT_EQ(json::write(morvex::TagRequest{{{"A1", "env", std::nullopt}}}),
              R"({"items":[{"id":"A1","name":"env","value":null}]})");
    EXPECT_EQ(json::debug(std::optional<std::string>()), "None");
}

}  // namespace
