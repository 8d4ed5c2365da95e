// The reader beyond the golden cases: nesting limits, hostile depth, every
// truncation of a realistic page, invalid UTF-8 in raw bytes, numbers at the
// edges of their ranges, and how objects keep their members.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "damaged_text.hpp"
#include "morvex/json/json.hpp"
#include "morvex/operations/orgs.hpp"
#include "morvex/operations/query.hpp"

namespace {

namespace json = morvex::json;

// Concatenates piece the given number of times. reserve makes one allocation even for the
// 100000-fold repeats used below.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Defaults to text mode. Gives "ok" or the full error text with line and column, so each expected
// result can be written as one string.
std::string error_text(std::string_view input, json::Input mode = json::Input::Text) {
    auto parsed = json::parse_value(input, mode);
    return parsed ? std::string("ok") : parsed.error().text();
}

// ---- Depth

struct DepthCase {
    const char* name;
    std::string input;
    std::string expected;  // "ok" or the error text
};

class ReaderDepth : public ::testing::TestWithParam<DepthCase> {};

// The expected text pins both that the limit holds and the exact column where the refused
// container opens.
TEST_P(ReaderDepth, LimitsOpenContainersOnly) { EXPECT_EQ(error_text(GetParam().input), GetParam().expected); }

// As the cases give it, 127 open containers pass and the 128th fails on its own opening byte,
// column 128 for arrays. In objects_128 each {"k": is five bytes, so 127 of them end at column 635
// and the refused inner { is at 636. arrays_100000 fails at the same column as arrays_128, so
// nothing after that byte is read.
INSTANTIATE_TEST_SUITE_P(
    Nesting, ReaderDepth,
    ::testing::Values(DepthCase{"arrays_127", repeat("[", 127) + repeat("]", 127), "ok"},
                      DepthCase{"arrays_128", repeat("[", 128) + repeat("]", 128),
                                "recursion limit exceeded at line 1 column 128"},
                      DepthCase{"objects_127", repeat("{\"k\":", 126) + "{}" + repeat("}", 126), "ok"},
                      DepthCase{"objects_128", repeat("{\"k\":", 127) + "{}" + repeat("}", 127),
                                "recursion limit exceeded at line 1 column 636"},
                      // closed containers give their depth back
                      DepthCase{"siblings", "[" + repeat(repeat("[", 126) + repeat("]", 126) + ",", 3) + "[]]", "ok"},
                      DepthCase{"arrays_100000", repeat("[", 100000), "recursion limit exceeded at line 1 column 128"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderDepth, SkippedMemberHasNoLimitAndNoRecursion) {
    // 200000 nested containers sit inside a member parse_query has no use for, so they are only
    // skipped.
    const std::string deep = repeat("[{\"a\":", 100000) + "1" + repeat("}]", 100000);
    auto query = morvex::parse_query(R"({"combinator":"AND","x":)" + deep + "}");
    ASSERT_TRUE(query.has_value()) << query.error().message();

    auto unclosed = morvex::parse_query(R"({"combinator":"AND","x":)" + repeat("[", 100000));
    ASSERT_FALSE(unclosed.has_value());
    // The prefix {"combinator":"AND","x": is 24 bytes and the brackets end at column 100024. The
    // error is therefore at the last byte, and the skip was stopped by the end of the input, not
    // by any depth.
    EXPECT_EQ(unclosed.error().message(), "EOF while parsing a list at line 1 column 100024");
}

TEST(ReaderDepth, RuleObjectsSitAtOddDepths) {
    // query object (1), rules array (2), rule (3), rules (4), rule (5), ...
    auto nested = [](int rules) {
        return R"({"combinator":"AND")" + repeat(R"(,"rules":[{"combinator":"OR")", rules) + repeat("}]", rules) + "}";
    };
    // 63 rules reach depth 1 + 2*63 = 127, the deepest that passes, while 64 rules reach 129.
    EXPECT_TRUE(morvex::parse_query(nested(63)).has_value());
    auto too_deep = morvex::parse_query(nested(64));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_NE(too_deep.error().message().find("recursion limit exceeded"), std::string::npos);
}

// ---- Truncation

// A page with the shapes real answers have: nesting, escapes, non-ASCII
// text, every kind of number, unknown members.
const std::string kRealisticPage =
    R"({"items":[{"id":"dev-1","hostname":"web-01","os":{"name":"Linux","version":"6.1","kernel":[6,1,0]},)"
    R"("tags":["prod","eu-west"],"score":9.75,"risk":-3,"seen":1.5e-7,"big":18446744073709551615,)"
    R"("owner":"Zoë \"ops\" Müller\n\u00e9\ud83d\ude00","active":true,"retired":false,"notes":null,)"
    R"("ports":[{"port":443,"proto":"tcp"},{"port":53,"proto":"udp"}],"empty":{},"none":[]},)"
    R"({"id":"dev-2","hostname":"db-01","score":0.0,"tags":[]}],)"
    R"("pagination":{"total":2,"page":0,"per_page":250},"extra":{"skipped":[1,{"deep":"x\t"}]}})";

TEST(ReaderTruncation, EveryCutOfARealisticPageFailsCleanly) {
    // Both the generic reader and the typed reader must accept the whole page, or the cuts below
    // would prove nothing.
    ASSERT_TRUE(json::parse_value(kRealisticPage, json::Input::Bytes).has_value());
    ASSERT_TRUE(morvex::parse_unified_assets(kRealisticPage).has_value());
    // Every proper prefix, the empty one included, must fail, and its error offset may not point
    // past the bytes it was given.
    for (std::size_t cut = 0; cut < kRealisticPage.size(); ++cut) {
        const std::string_view prefix(kRealisticPage.data(), cut);
        auto value = json::parse_value(prefix, json::Input::Bytes);
        ASSERT_FALSE(value.has_value()) << "cut at " << cut;
        EXPECT_LE(value.error().offset, cut);
        auto page = json::parse<morvex::UnifiedAssets>(prefix, json::Input::Bytes);
        ASSERT_FALSE(page.has_value()) << "cut at " << cut;
        EXPECT_LE(page.error().offset, cut);
    }
}

// Only failures are checked: the offset must stay inside the input and the message must not be
// empty. A success needs nothing more.
template <class Parsed>
void expect_within_input(const Parsed& parsed, const std::string& input) {
    if (!parsed) {
        EXPECT_LE(parsed.error().offset, input.size()) << parsed.error().text();
        EXPECT_FALSE(parsed.error().message.empty());
    }
}

TEST(ReaderMutation, DamagedPagesEndInAnErrorOrAValue) {
    std::mt19937 random(99);
    for (int round = 0; round < 10000; ++round) {
        std::string damaged = test_support::damaged_copy(kRealisticPage, random);
        for (json::Input mode : {json::Input::Bytes, json::Input::Text}) {
            // damaged goes through make_valid_utf8 before the text-mode calls. The bytes-mode
            // calls of the same round run first, so they see the raw damage.
            if (mode == json::Input::Text) json::make_valid_utf8(damaged);
            expect_within_input(json::parse_value(damaged, mode), damaged);
            expect_within_input(json::parse<morvex::UnifiedAssets>(damaged, mode), damaged);
            expect_within_input(json::parse<morvex::Query>(damaged, mode), damaged);
        }
    }
}

// ---- UTF-8 in raw bytes

// An independent check: decode each sequence into a code point and reject
// overlong forms, surrogates and values above U+10FFFF.
bool reference_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t cp;
        // ASCII needs no further check.
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07;
        } else {
            // A continuation byte, or a lead byte of 0xF8 or above, cannot start a sequence.
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            // Each following byte must be 10xxxxxx, and each adds six bits.
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest code point each length may carry, indexed by length. C0 80 decodes to 0,
        // which is below 0x80, so that overlong form is rejected. ED A0 80 decodes to U+D800 and
        // falls in the surrogate range.
        const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

TEST(ReaderUtf8, RandomBytesInTextsAreCheckedOnlyWhereRead) {
    // The fixed seed gives the same 4000 texts on every run.
    std::mt19937 random(20240611);
    const unsigned char interesting[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
                                         0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x90, 0x8F, 'a'};
    // U+00E9, U+20AC, U+1F600, U+0301, U+10FFFF, U+D7FF, U+E000
    const char* well_formed[] = {"\xC3\xA9",         "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xCC\x81",
                                 "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80"};
    int valid_seen = 0, invalid_seen = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // One to five pieces. Each is a random byte from 0x80 up, one of the listed bytes, or (in
        // half of the draws) a well-formed sequence.
        const int length = 1 + static_cast<int>(random() % 5);
        for (int k = 0; k < length; ++k) {
            switch (random() % 4) {
                case 0: text += static_cast<char>(0x80 + random() % 0x80); break;
                case 1: text += static_cast<char>(interesting[random() % sizeof interesting]); break;
                default: text += well_formed[random() % 7]; break;
            }
        }
        const bool valid = reference_valid_utf8(text);
        (valid ? valid_seen : invalid_seen)++;
        ASSERT_EQ(json::is_valid_utf8(text), valid);

        // read as a value (checked), as a key (checked), skipped (not checked)
        const std::string as_value = "[\"x" + text + "\"]";
        // Bytes inside a string value are checked, so parsing must succeed exactly when the
        // reference says the text is valid.
        auto value = json::parse_value(as_value, json::Input::Bytes);
        ASSERT_EQ(value.has_value(), valid) << error_text(as_value, json::Input::Bytes);
        if (!valid) {
            // The offset is the same wherever the bad byte sits, so the check is made on the whole
            // string once it has been read.
            EXPECT_EQ(value.error().message, "invalid unicode code point");
            EXPECT_EQ(value.error().offset, as_value.size() - 1);  // after the closing quote
        }
        auto key = json::parse_value("{\"" + text + "\":1}", json::Input::Bytes);
        ASSERT_EQ(key.has_value(), valid);
        // An unknown member is skipped without checking its bytes, so this must succeed even for
        // invalid texts.
        auto skipped = json::parse<morvex::OrganizationResults>("{\"junk\":\"" + text + "\",\"orgs\":[]}",
                                                                json::Input::Bytes);
        EXPECT_TRUE(skipped.has_value());
        // text mode trusts its input: lossy decoding made it valid already
        auto decoded = json::parse_value("\"" + json::decode_utf8_lossy(text) + "\"", json::Input::Text);
        EXPECT_TRUE(decoded.has_value());
    }
    // Both outcomes must show up often, so a generator that drifts to all-valid or all-invalid
    // texts fails the test.
    EXPECT_GT(valid_seen, 100);
    EXPECT_GT(invalid_seen, 100);
}

// ---- Numbers

struct NumberCase {
    const char* name;
    std::string literal;
    std::string expected;  // written form, or the error text
    // Defaults to F64. Only cases that expect an exact integer name U64 or I64.
    json::Number::Repr repr = json::Number::Repr::F64;
};

class ReaderNumbers : public ::testing::TestWithParam<NumberCase> {};

// A failing literal is compared by its error text. A parsed one is compared by its written form
// and by the representation it was stored in.
TEST_P(ReaderNumbers, TypedAndExact) {
    const NumberCase& c = GetParam();
    auto value = json::parse_value(c.literal, json::Input::Text);
    if (!value) {
        EXPECT_EQ(value.error().text(), c.expected);
        return;
    }
    ASSERT_TRUE(value->is_number());
    EXPECT_EQ(json::to_json(*value), c.expected);
    EXPECT_EQ(value->as_number().repr(), c.repr);
}

using R = json::Number::Repr;
// Integers stay exact while they fit: u64_max is U64 and one more becomes F64, i64_min is I64 and
// one less becomes F64. Range errors name the column of the literal's last byte. 400 nines fail at
// 400. 0. plus fifty zeros plus 1 is 53 bytes, so e360 ends at column 57; 1e-51 times 1e360 is
// 1e309, past the double range, while e350 gives 1e299, which fits.
INSTANTIATE_TEST_SUITE_P(
    Edges, ReaderNumbers,
    ::testing::Values(NumberCase{"u64_max", "18446744073709551615", "18446744073709551615", R::U64},
                      NumberCase{"u64_max_plus_one", "18446744073709551616", "1.8446744073709552e19", R::F64},
                      NumberCase{"twenty_digits_overflowing", "99999999999999999999", "1e20", R::F64},
                      NumberCase{"i64_min", "-9223372036854775808", "-9223372036854775808", R::I64},
                      NumberCase{"i64_min_minus_one", "-9223372036854775809", "-9.223372036854776e18", R::F64},
                      NumberCase{"minus_zero", "-0", "-0.0", R::F64},
                      NumberCase{"zero", "0", "0", R::U64},
                      NumberCase{"negative_underflow", "-2e-400", "-0.0", R::F64},
                      NumberCase{"underflow_long_fraction", "0." + repeat("0", 400) + "1", "0.0", R::F64},
                      NumberCase{"long_integer_overflows", repeat("9", 400), "number out of range at line 1 column 400"},
                      NumberCase{"small_mantissa_huge_exponent", "0." + repeat("0", 50) + "1e350", "1e299"},
                      NumberCase{"small_mantissa_overflowing", "0." + repeat("0", 50) + "1e360",
                                 "number out of range at line 1 column 57"},
                      NumberCase{"huge_exponent", "1e99999999999999999999", "number out of range at line 1 column 22"},
                      NumberCase{"tiny_exponent", "1e-99999999999999999999", "0.0", R::F64},
                      NumberCase{"exponent_without_digits", "1e", "EOF while parsing a value at line 1 column 2"},
                      NumberCase{"exponent_sign_without_digits", "1e+", "EOF while parsing a value at line 1 column 3"},
                      NumberCase{"minus_alone", "-", "EOF while parsing a value at line 1 column 1"},
                      NumberCase{"fraction_at_end", "1.", "EOF while parsing a value at line 1 column 2"},
                      NumberCase{"fraction_at_end_after_eight_digits", "12345678.",
                                 "EOF while parsing a value at line 1 column 9"},
                      NumberCase{"fraction_invalid_after_dropped_digits", "1234567890123456789012345.x",
                                 "invalid number at line 1 column 27"}),
    [](const auto& info) { return std::string(info.param.name); });

// Digits are taken eight at a time while the input has that many bytes left
// and one at a time near its end, so each literal is read with its end at
// every place of such a block: alone with 0-16 spaces after it, and as the
// element of an array with the spaces before the bracket.
class ReaderNumberRuns : public ::testing::TestWithParam<NumberCase> {};

// Each literal is parsed 34 times: bare and inside brackets, with 0 to 16 spaces after it.
TEST_P(ReaderNumberRuns, SameWhereverTheInputEnds) {
    const NumberCase& c = GetParam();
    for (std::size_t after = 0; after <= 16; ++after) {
        const std::string spaces(after, ' ');
        for (const std::string& text : {c.literal + spaces, "[" + c.literal + spaces + "]"}) {
            auto value = json::parse_value(text, json::Input::Text);
            ASSERT_TRUE(value.has_value()) << text << ": " << value.error().text();
            // Takes the first element for the bracketed form and the value itself for the bare
            // one.
            const json::Value& number = value->is_array() ? value->as_array().at(0) : *value;
            ASSERT_TRUE(number.is_number()) << text;
            EXPECT_EQ(json::to_json(number), c.expected) << text;
            EXPECT_EQ(number.as_number().repr(), c.repr) << text;
        }
    }
}

// Digit counts sit at and around the eight-digit block (8, 9, 16, 17) and the integer limits.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it reads as 9007199254740992.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, ReaderNumberRuns,
    ::testing::Values(NumberCase{"one_digit", "7", "7", R::U64},
                      NumberCase{"eight_digits", "12345678", "12345678", R::U64},
                      NumberCase{"nine_digits", "123456789", "123456789", R::U64},
                      NumberCase{"sixteen_digits", "1234567890123456", "1234567890123456", R::U64},
                      NumberCase{"seventeen_digits", "12345678901234567", "12345678901234567", R::U64},
                      NumberCase{"nineteen_digits", "9999999999999999999", "9999999999999999999", R::U64},
                      NumberCase{"twenty_digits", "10000000000000000000", "10000000000000000000", R::U64},
                      NumberCase{"u64_max_minus_one", "18446744073709551614", "18446744073709551614", R::U64},
                      NumberCase{"u64_max", "18446744073709551615", "18446744073709551615", R::U64},
                      NumberCase{"u64_max_plus_one", "18446744073709551616", "1.8446744073709552e19", R::F64},
                      NumberCase{"twenty_one_digits", "123456789012345678901", "1.2345678901234568e20", R::F64},
                      NumberCase{"i64_min_plus_one", "-9223372036854775807", "-9223372036854775807", R::I64},
                      NumberCase{"i64_min", "-9223372036854775808", "-9223372036854775808", R::I64},
                      NumberCase{"i64_min_minus_one", "-9223372036854775809", "-9.223372036854776e18", R::F64},
                      NumberCase{"negative_eight_digits", "-12345678", "-12345678", R::I64},
                      NumberCase{"fraction_of_eight", "0.12345678", "0.12345678", R::F64},
                      NumberCase{"fraction_across_blocks", "12345678.87654321", "12345678.87654321", R::F64},
                      NumberCase{"mantissa_past_nineteen", "1234567890.1234567891", "1234567890.1234567", R::F64},
                      NumberCase{"leading_fraction_zeros", "0.0000000012345678", "1.2345678e-9", R::F64},
                      NumberCase{"exponent_after_eight_digits", "12345678e-8", "0.12345678", R::F64},
                      NumberCase{"beyond_double_precision", "9007199254740993.0", "9007199254740992.0", R::F64}),
    [](const auto& info) { return std::string(info.param.name); });

// A skipped number is never converted, so it cannot overflow, but its grammar is still enforced.
TEST(ReaderNumbers, SkippedNumbersAreCheckedForFormOnly) {
    struct Case {
        std::string member;
        std::string expected;
    };
    // The member starts at column 16.
    const Case cases[] = {
        {"1e999999", "ok"},
        {repeat("9", 500), "ok"},
        {"-", "invalid number at line 1 column 17"},
        {"-x", "invalid number at line 1 column 17"},
        {"1.", "invalid number at line 1 column 18"},
        {"1.x", "invalid number at line 1 column 18"},
        {"1e", "invalid number at line 1 column 18"},
        {"01", "invalid number at line 1 column 17"},
    };
    // With the member starting at column 16, "-" fails at 17 on the byte after the sign. "1." and
    // "1e" fail at 18, where a digit was needed. "01" fails at 17, where a digit follows a leading
    // zero.
    for (const Case& c : cases) {
        auto result = json::parse<morvex::OrganizationResults>(R"({"orgs":[],"n":)" + c.member + "}", json::Input::Text);
        EXPECT_EQ(result ? "ok" : result.error().text(), c.expected) << c.member;
    }
}

// ---- Objects

TEST(ReaderObjects, MembersSortedAndLastRepeatWins) {
    // More members than the small-object paths handle, in reverse order, each repeated.
    std::string text = "{";
    // Round 0 writes k1099 down to k1000 with values 99 down to 0. Round 1 repeats the same keys
    // with values 1099 down to 1000.
    for (int round = 0; round < 2; ++round) {
        for (int i = 99; i >= 0; --i) {
            // A comma goes before every member after the first.
            if (text.size() > 1) text += ',';
            text += "\"k" + std::to_string(1000 + i) + "\":" + std::to_string(round * 1000 + i);
        }
    }
    text += "}";
    auto value = json::parse_value(text, json::Input::Text);
    ASSERT_TRUE(value.has_value());
    const json::Object& object = value->as_object();
    // The repeats collapse to 100 members, and the loop below expects them in ascending key order.
    ASSERT_EQ(object.size(), 100u);
    int i = 0;
    for (const json::Member& member : object) {
        EXPECT_EQ(member.key, "k" + std::to_string(1000 + i));
        // The round-1 value wins: k1005 holds 1005, not 5.
        EXPECT_EQ(member.value.as_number().u64(), static_cast<std::uint64_t>(1000 + i));
        ++i;
    }
}

TEST(ReaderObjects, KeysCompareAsUnsignedBytes) {
    auto value = json::parse_value(R"({"é":1,"z":2,"Z":3,"a":4,"":5,"aa":6})", json::Input::Text);
    ASSERT_TRUE(value.has_value());
    // Keys compare as unsigned bytes: "" comes first, Z (0x5A) before a, aa after a and before z,
    // and é, whose first byte is above 0x7F, comes last.
    EXPECT_EQ(json::to_json(*value), R"({"":5,"Z":3,"a":4,"aa":6,"z":2,"é":1})");
}

}  // namespace
