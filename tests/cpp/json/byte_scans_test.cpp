// The reader's byte scans take 16 or 64 bytes at a time where the machine has
// vector instructions (SSE2, NEON). Each case puts the bytes that end a run of
// plain text (an escape, a quote, a control byte, a byte above ASCII) at every
// place of such blocks: the result must not depend on where they fall.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "morvex/json/json.hpp"

namespace {

namespace json = morvex::json;

constexpr std::size_t kPlaces = 80;  // five 16-byte blocks, more than one 64-byte block
const std::string kTail(40, 'b');

struct StringCase {
    const char* name;
    std::string raw;      // as it stands between the quotes
    std::string decoded;  // the string read, or empty where reading must fail
    const char* error;    // the failure's message, or nullptr
};

void PrintTo(const StringCase& c, std::ostream* out) { *out << c.name; }

class ByteScansInStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(ByteScansInStrings, SameAtEveryPlace) {
    const StringCase& c = GetParam();
    for (std::size_t place = 0; place < kPlaces; ++place) {
        const std::string head(place, 'a');
        const std::string raw = head + c.raw + kTail;
        const std::string value_text = "[\"" + raw + "\"]";
        const std::string key_text = "{\"" + raw + "\":1}";
        auto value = json::parse_value(value_text, json::Input::Bytes);
        auto key = json::parse_value(key_text, json::Input::Bytes);
        if (c.error != nullptr) {
            ASSERT_FALSE(value.has_value()) << "at " << place;
            EXPECT_EQ(value.error().message, c.error) << "at " << place;
            ASSERT_FALSE(key.has_value()) << "at " << place;
            EXPECT_EQ(key.error().message, c.error) << "at " << place;
            continue;
        }
        const std::string expected = head + c.decoded + kTail;
        ASSERT_TRUE(value.has_value()) << "at " << place << ": " << value.error().text();
        EXPECT_EQ(value->as_array().at(0).as_string(), expected) << "at " << place;
        ASSERT_TRUE(key.has_value()) << "at " << place << ": " << key.error().text();
        ASSERT_EQ(json::to_json(*key), "{" + json::to_json(json::Value(expected)) + ":1}") << "at " << place;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, ByteScansInStrings,
    ::testing::Values(
        StringCase{"escape", "\\n", "\n", nullptr}, StringCase{"escaped_quote", "\\\"", "\"", nullptr},
        StringCase{"escaped_backslashes", "\\\\\\\\", "\\\\", nullptr},
        StringCase{"two_bytes", "\xC3\xA9", "\xC3\xA9", nullptr},
        StringCase{"four_bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", nullptr},
        // a byte above ASCII and a special byte in one block: the first must not be passed over
        StringCase{"two_bytes_then_escape", "\xC3\xA9\\t", "\xC3\xA9\t", nullptr},
        StringCase{"escape_then_two_bytes", "\\t\xC3\xA9", "\t\xC3\xA9", nullptr},
        StringCase{"invalid_byte", "\xFF", "", "invalid unicode code point"},
        StringCase{"invalid_byte_then_escape", "\xFF\\n", "", "invalid unicode code point"},
        StringCase{"escape_then_invalid_byte", "\\n\xFF", "", "invalid unicode code point"},
        StringCase{"truncated_sequence", "\xE2\x82", "", "invalid unicode code point"},
        StringCase{"surrogate", "\xED\xA0\x80", "", "invalid unicode code point"},
        StringCase{"control_byte", "\x01", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        StringCase{"unit_separator", "\x1F", "", "control character (\\u0000-\\u001F) found while parsing a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checking and mending raw bytes, with the first byte above ASCII at every place.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::string mended;  // what lossy decoding makes of them
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class ByteScansInUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ByteScansInUtf8, SameAtEveryPlace) {
    const Utf8Case& c = GetParam();
    const bool valid = c.bytes == c.mended;
    for (std::size_t place = 0; place < kPlaces; ++place) {
        const std::string head(place, 'a');
        const std::string text = head + c.bytes + kTail;
        EXPECT_EQ(json::is_valid_utf8(text), valid) << "at " << place;
        EXPECT_EQ(json::valid_utf8_end(text, 0), valid ? text.size() : place) << "at " << place;
        EXPECT_EQ(json::decode_utf8_lossy(text), head + c.mended + kTail) << "at " << place;
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ByteScansInUtf8,
                         ::testing::Values(Utf8Case{"two_bytes", "\xC3\xA9", "\xC3\xA9"},
                                           Utf8Case{"three_bytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
                                           Utf8Case{"invalid_byte", "\xFF", "\xEF\xBF\xBD"},
                                           Utf8Case{"truncated_sequence", "\xE2\x82", "\xEF\xBF\xBD"},
                                           Utf8Case{"lone_continuation", "\x80", "\xEF\xBF\xBD"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
