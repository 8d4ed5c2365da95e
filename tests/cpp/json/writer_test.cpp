// The writer: number layout, string escaping, and reading back what it wrote.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "morvex/json/json.hpp"

namespace {

namespace json = morvex::json;

// One expected layout: a double and the exact text `format_number` must give for it.
struct DoubleCase {
    double value;
    const char* written;
};

class WriterDoubles : public ::testing::TestWithParam<DoubleCase> {};

// Each case goes through `Number::from_f64` and must come out as the given text, character for
// character.
TEST_P(WriterDoubles, ShortestDigitsInTheAgreedLayout) {
    EXPECT_EQ(json::format_number(json::Number::from_f64(GetParam().value)), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Layout, WriterDoubles,
                         ::testing::Values(DoubleCase{0.0, "0.0"}, DoubleCase{-0.0, "-0.0"}, DoubleCase{1.0, "1.0"},
                                           DoubleCase{-1.5, "-1.5"}, DoubleCase{100.0, "100.0"},
                                           DoubleCase{0.1, "0.1"}, DoubleCase{0.0001, "0.0001"},
                                           DoubleCase{0.00001, "0.00001"}, DoubleCase{0.00001234, "0.00001234"},
                                           DoubleCase{1e-6, "1e-6"}, DoubleCase{1.5e-7, "1.5e-7"},
                                           DoubleCase{123456.789, "123456.789"},
                                           DoubleCase{1e15, "1000000000000000.0"},
                                           DoubleCase{9999999999999998.0, "9999999999999998.0"},
                                           DoubleCase{1e16, "1e16"}, DoubleCase{1.2345678901234568e16, "1.2345678901234568e16"},
                                           DoubleCase{1e300, "1e300"}, DoubleCase{5e-324, "5e-324"},
                                           DoubleCase{std::numeric_limits<double>::max(), "1.7976931348623157e308"},
                                           DoubleCase{-2.5e-300, "-2.5e-300"}));

// Integers held as u64 or i64 print exactly and without ".0", even at both ends of their ranges.
TEST(WriterNumbers, IntegersAreExact) {
    EXPECT_EQ(json::format_number(json::Number::from_u64(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(json::format_number(json::Number::from_i64(std::numeric_limits<std::int64_t>::min())),
              "-9223372036854775808");
    // a non-negative i64 is held as unsigned, as the reader holds it
    EXPECT_EQ(json::Number::from_i64(7).repr(), json::Number::Repr::U64);
}

// NaN and negative infinity become a null value rather than a number, while a finite 2.5 writes as
// an ordinary number.
TEST(WriterNumbers, NonFiniteDoublesBecomeNull) {
    EXPECT_TRUE(json::Value::from_double(std::nan("")).is_null());
    EXPECT_TRUE(json::Value::from_double(-INFINITY).is_null());
    EXPECT_EQ(json::to_json(json::Value::from_double(2.5)), "2.5");
}

TEST(WriterStrings, EscapesWhatJsonRequiresOnly) {
    std::string all_controls;
    // Starts at 0, so the string holds an embedded NUL, which `std::string` keeps.
    for (int c = 0; c < 0x20; ++c) all_controls += static_cast<char>(c);
    EXPECT_EQ(json::to_json(json::Value(all_controls)),
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
              "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
              "\\u001e\\u001f\"");
    EXPECT_EQ(json::to_json(json::Value("q\"b\\s/\x7F é😀\u2028")), "\"q\\\"b\\\\s/\x7F é😀\u2028\"");
}

// Random values written and read back are the same values; every double
// comes back with the same bits.
json::Value random_value(std::mt19937_64& random, int depth) {
    // Up to depth 3 there are seven kinds (5 is an array, default is an object). Deeper, `% 5`
    // allows only scalars, so containers nest at most four levels and the recursion ends. Kinds 3
    // and 4 both make strings, doubling their share.
    const int kind = static_cast<int>(random() % (depth > 3 ? 5 : 7));
    switch (kind) {
        case 0: return json::Value();
        case 1: return json::Value(random() % 2 == 0);
        case 2: {
            switch (random() % 3) {
                // Shifting by 0 to 63 bits spreads magnitudes. A shift of 63 leaves only 0 or 1.
                case 0: return json::Value(json::Number::from_u64(random() >> (random() % 64)));
                // `random() >> 1` is at most 2^63-1, so negating and subtracting 1 gives -1 down
                // to exactly -2^63. The value is always negative, so it stays an i64 rather than
                // being held as unsigned.
                case 1: return json::Value(json::Number::from_i64(-static_cast<std::int64_t>(random() >> 1) - 1));
                default: {
                    // Raw bits reach subnormals, both zeros, NaN and infinities. The non-finite
                    // ones are replaced by null, as `from_double` would do.
                    double d = std::bit_cast<double>(random());
                    return std::isfinite(d) ? json::Value(json::Number::from_f64(d)) : json::Value();
                }
            }
        }
        case 3:
        case 4: {
            std::string text;
            // Whole pieces are appended, so the text always stays valid UTF-8 while mixing quotes,
            // backslashes, control bytes and multi-byte characters.
            const char* pieces[] = {"a", "\"", "\\", "\n", "\x01", "é", "😀", "\x7F", "/", " "};
            for (int i = static_cast<int>(random() % 8); i > 0; --i) text += pieces[random() % 10];
            return json::Value(text);
        }
        case 5: {
            json::Array array;
            for (int i = static_cast<int>(random() % 5); i > 0; --i) array.push_back(random_value(random, depth + 1));
            return json::Value(std::move(array));
        }
        default: {
            std::vector<json::Member> members;
            for (int i = static_cast<int>(random() % 5); i > 0; --i) {
                // Keys come from only "a" to "d", so with up to four members a repeated key is
                // common. The read-back must still equal what `from_members` built.
                members.push_back({std::string(1, static_cast<char>('a' + random() % 4)), random_value(random, depth + 1)});
            }
            return json::Value(json::Object::from_members(std::move(members)));
        }
    }
}

// The fixed seed keeps the 3000 values the same on every run. Each value must parse back equal,
// and writing the reread value must reproduce the same text.
TEST(WriterRoundTrip, RandomValuesReadBackEqual) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 3000; ++round) {
        const json::Value original = random_value(random, 0);
        const std::string text = json::to_json(original);
        auto reread = json::parse_value(text, json::Input::Bytes);
        ASSERT_TRUE(reread.has_value()) << text << ": " << reread.error().text();
        ASSERT_EQ(*reread, original) << text;
        EXPECT_EQ(json::to_json(*reread), text);
    }
}

// Comparing bit patterns rather than values also catches a lost sign on -0.0. Requiring the `F64`
// representation means a whole double's text, such as "1000000000000000.0", must not read back as
// an integer.
TEST(WriterRoundTrip, RandomDoublesKeepTheirBits) {
    std::mt19937_64 random(11);
    for (int round = 0; round < 100000; ++round) {
        const double d = std::bit_cast<double>(random());
        if (!std::isfinite(d)) continue;
        const std::string text = json::format_number(json::Number::from_f64(d));
        auto reread = json::parse_value(text, json::Input::Text);
        ASSERT_TRUE(reread.has_value()) << text;
        ASSERT_EQ(reread->as_number().repr(), json::Number::Repr::F64) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(reread->as_number().f64()), std::bit_cast<std::uint64_t>(d)) << text;
    }
}

}  // namespace
