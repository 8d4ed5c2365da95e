// Objects that repeat the keys of earlier ones are read by a faster path
// (keys matched against the input, members placed in key order at once), on
// the value path and on the builder path alike.
// Whatever the earlier objects were, each object must read exactly as it
// does on its own: same members, same order, same winner of a repeated key,
// same error text and position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/json/json.hpp"

namespace {

namespace json = morvex::json;

// The value path's outcome; the builder path must come to the same.
std::string outcome(std::string_view input) {
    auto parsed = json::parse_value(input, json::Input::Bytes);
    std::string by_value = parsed ? json::to_json(*parsed) : "error: " + parsed.error().text();
    json::Reader reader(input, json::Input::Bytes);
    json::ValueBuilder builder;
    const bool built = reader.build_value(builder) && reader.finish();
    EXPECT_EQ(built ? json::to_json(builder.values().at(0)) : "error: " + reader.error().text(), by_value) << input;
    return by_value;
}

// More kinds of objects than the reader keeps key sequences for.
constexpr int kMoreThanKept = 40;

std::vector<std::string> single_key_objects(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("{\"" + prefix + std::to_string(i) + "\":" + std::to_string(i) + "}");
    return out;
}

std::string single_key_array(const std::string& prefix, int count) {
    std::string out = "[";
    for (const std::string& object : single_key_objects(prefix, count)) out += (out.size() > 1 ? "," : "") + object;
    return out + "]";
}

std::vector<std::string> with_objects(std::vector<std::string> first, const std::vector<std::string>& second,
                                      const std::vector<std::string>& third) {
    first.insert(first.end(), second.begin(), second.end());
    first.insert(first.end(), third.begin(), third.end());
    return first;
}

// Objects of one first key whose other keys vary: `count` sequences, none
// repeated, some starting like `{"env":_,"a":_}` and leaving it at once.
std::vector<std::string> unrepeated_sequences(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        out.push_back(i % 3 == 0 ? R"({"env":)" + n + R"(,"a":1,"u)" + n + R"(":2})"
                                 : R"({"env":)" + n + R"(,"u)" + n + R"(":1,"v)" + std::to_string(i % 5) + R"(":2})");
    }
    return out;
}

// Variants of one object that leave each other at the second or third key.
std::vector<std::string> variants(int rounds) {
    std::vector<std::string> out;
    for (int i = 0; i < rounds; ++i) {
        const std::string n = std::to_string(i);
        out.push_back(R"({"env":)" + n + R"(,"a":1,"b":2})");
        out.push_back(R"({"env":)" + n + R"(,"a":1,"c":{"env":1,"a":2}})");
        out.push_back(R"({"env":)" + n + R"(,"d":1})");
        out.push_back(R"({"env":)" + n + R"(,"a":1,"b":2,"a":3})");
        out.push_back(R"({"env":)" + n + R"(,"a":1})");
    }
    return out;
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
        // A key read through an escape is not the bytes of the text: "a\\b"
        // (backslash, b) must not be taken for the text of "a\b" (backspace).
        Sequence{"unescaped_key_bytes_unlike_the_text",
                 {R"({"a\\b":1,"c":2})", R"({"a\b":3,"c":4})", R"({"q\\\"":5})", R"({"q\\\"":6})",
                  R"({"\\":7})", R"({"\\":8})"}},
        Sequence{"key_is_a_prefix", {R"({"ab":1,"a":2})", R"({"a":3,"ab":4})", R"({"abc":5,"a":6})"}},
        // The outer object's keys are the oldest kept when the inner object
        // brings new ones; they must survive until the outer object ends.
        Sequence{"new_keys_inside_a_repeated_object",
                 with_objects({R"({"b":1,"a":{"x":1},"c":2})"}, single_key_objects("s", kMoreThanKept),
                              {R"({"b":1,"a":{"new":1,"x":)" + single_key_array("n", kMoreThanKept) + R"(},"c":2})"})},
        // Key sequences that stop repeating half-way and start again.
        Sequence{"sequences_stop_repeating_and_come_back",
                 with_objects(variants(6), unrepeated_sequences(200), variants(40))},
        Sequence{"many_shapes", with_objects(single_key_objects("k", kMoreThanKept), single_key_objects("k", 3),
                                             {R"({"k39":2})"})}),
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
