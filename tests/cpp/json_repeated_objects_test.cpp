// Objects that repeat the keys of earlier ones are read by a faster path
// (keys matched against the input, members placed in key order at once).
// Whatever the earlier objects were, each object must read exactly as it
// does on its own: same members, same order, same winner of a repeated key,
// same error text and position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/json.hpp"

namespace {

namespace json = morvex::json;

std::string outcome(std::string_view input) {
    auto parsed = json::parse_value(input, json::Input::Bytes);
    return parsed ? json::to_json(*parsed) : "error: " + parsed.error().text();
}

struct Sequence {
    const char* name;
    std::vector<std::string> objects;  // read one after another inside one array
};

class RepeatedObjects : public ::testing::TestWithParam<Sequence> {};

// Each element of the array reads as the same object read alone.
TEST_P(RepeatedObjects, ReadAsEachAlone) {
    std::string array = "[";
    std::string expected = "[";
    for (const std::string& object : GetParam().objects) {
        if (array.size() > 1) {
            array += ',';
            expected += ',';
        }
        array += object;
        expected += outcome(object);
    }
    array += ']';
    expected += ']';
    EXPECT_EQ(outcome(array), expected) << array;
}

const std::string kItem = R"({"z":1,"b":{"y":true,"a":null},"m":"x","é":[1,{"k":2,"c":3}]})";

INSTANTIATE_TEST_SUITE_P(
    Reader, RepeatedObjects,
    ::testing::Values(
        Sequence{"same_keys", {kItem, kItem, R"({"z":2,"b":{"y":false,"a":0},"m":"w","é":[]})", kItem}},
        Sequence{"shared_first_keys",
                 {R"({"name":"a","v":1,"c":2})", R"({"name":"b","x":1})", R"({"name":"c","v":3,"c":4})",
                  R"({"name":"d","x":2})", R"({"name":"e","v":5,"d":6})"}},
        Sequence{"extra_member", {R"({"b":1,"a":2})", R"({"b":3,"a":4,"0":5})", R"({"b":6,"a":7})"}},
        Sequence{"fewer_members", {R"({"b":1,"a":2,"c":3})", R"({"b":4,"a":5})", R"({"b":6})", R"({})"}},
        Sequence{"repeated_key_after_shape", {R"({"b":1,"a":2})", R"({"b":3,"b":4})", R"({"b":5,"a":6,"b":7})"}},
        Sequence{"escaped_and_spaced_keys",
                 {R"({"b":1,"a":2})", R"({"\u0062":3,"a":4})", R"( { "b" : 5 , "a" : 6 } )", R"({"b\"":7,"a":8})"}},
        Sequence{"key_is_a_prefix", {R"({"ab":1,"a":2})", R"({"a":3,"ab":4})", R"({"abc":5,"a":6})"}},
        // The outer object's keys are the oldest kept when the inner object
        // brings new ones; they must survive until the outer object ends.
        Sequence{"new_keys_inside_a_repeated_object",
                 {R"({"b":1,"a":{"x":1},"c":2})", R"({"s1":1})", R"({"s2":1})", R"({"s3":1})", R"({"s4":1})",
                  R"({"s5":1})", R"({"s6":1})",
                  R"({"b":1,"a":{"new":1,"x":[{"n1":1},{"n2":2},{"n3":3},{"n4":4},{"n5":5},{"n6":6},{"n7":7},{"n8":8}]},"c":2})"}},
        Sequence{"many_shapes",
                 {R"({"a":1})", R"({"b":1})", R"({"c":1})", R"({"d":1})", R"({"e":1})", R"({"f":1})",
                  R"({"g":1})", R"({"h":1})", R"({"i":1})", R"({"a":2})", R"({"i":2})"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Broken {
    const char* name;
    std::string input;
    std::string expected;
};

class RepeatedObjectErrors : public ::testing::TestWithParam<Broken> {};

TEST_P(RepeatedObjectErrors, SameTextAndPosition) {
    EXPECT_EQ(outcome(GetParam().input), "error: " + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, RepeatedObjectErrors,
    ::testing::Values(Broken{"missing_comma_alone", R"({"b":1 "a":2})", "expected `,` or `}` at line 1 column 8"},
                      Broken{"bad_value", R"([{"b":1,"a":2},{"b":1,"a":x}])", "expected value at line 1 column 27"},
                      Broken{"missing_colon", R"([{"b":1,"a":2},{"b":1,"a" 2}])", "expected `:` at line 1 column 27"},
                      Broken{"missing_comma", R"([{"b":1,"a":2},{"b":1 "a":2}])", "expected `,` or `}` at line 1 column 23"},
                      Broken{"trailing_comma", R"([{"b":1,"a":2},{"b":1,"a":2,}])", "trailing comma at line 1 column 29"},
                      Broken{"cut_in_key", R"([{"b":1,"a":2},{"b":1,"a)", "EOF while parsing a string at line 1 column 24"},
                      Broken{"bad_utf8_in_value", "[{\"b\":1,\"a\":2},{\"b\":\"\xff\",\"a\":2}]",
                             "invalid unicode code point at line 1 column 23"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
