// Text helpers: lossy UTF-8 decoding and the quoted debug form of texts.
#include <gtest/gtest.h>

#include "morvex/json/json.hpp"

namespace {

namespace json = morvex::json;

// UTF-8 bytes that the lossy decoders put in place of each invalid subpart.
constexpr const char* kFffd = "\xEF\xBF\xBD";

struct LossyCase {
    const char* name;
    std::string bytes;
    std::string decoded;
};

class LossyDecoding : public ::testing::TestWithParam<LossyCase> {};

// Three entry points must agree: the copying decoder, the in-place repair, and the validity check.
// The check is true exactly when decoding leaves the bytes unchanged.
TEST_P(LossyDecoding, ReplacesMaximalSubparts) {
    const LossyCase& c = GetParam();
    EXPECT_EQ(json::decode_utf8_lossy(c.bytes), c.decoded);
    std::string in_place = c.bytes;
    json::make_valid_utf8(in_place);
    EXPECT_EQ(in_place, c.decoded);
    EXPECT_EQ(json::is_valid_utf8(c.bytes), c.bytes == c.decoded);
}

// Builds expectations that need one replacement per rejected byte.
std::string times(const char* piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Overlong, surrogate and above-max sequences get one replacement per byte, because their leads
// cannot begin a valid sequence with the bytes that follow. A truncated but well-formed prefix
// collapses into one replacement. The long ASCII run checks that bytes on both sides of a bad byte
// survive with their lengths intact.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LossyDecoding,
    ::testing::Values(LossyCase{"valid", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      LossyCase{"lone_continuation", "a\x80z", std::string("a") + kFffd + "z"},
                      LossyCase{"overlong_two_bytes", "\xC0\xAF", times(kFffd, 2)},
                      LossyCase{"overlong_three_bytes", "\xE0\x80\xAF", times(kFffd, 3)},
                      LossyCase{"surrogate", "\xED\xA0\x80", times(kFffd, 3)},
                      LossyCase{"above_max", "\xF4\x90\x80\x80", times(kFffd, 4)},
                      LossyCase{"invalid_leads", "\xF5\xFF\xFE", times(kFffd, 3)},
                      // a truncated sequence is one maximal subpart
                      LossyCase{"truncated_three", "\xE2\x82", kFffd},
                      LossyCase{"truncated_four", "\xF0\x9F\x98z", std::string(kFffd) + "z"},
                      LossyCase{"truncated_then_valid", "\xE2\x82\xC3\xA9", std::string(kFffd) + "\xC3\xA9"},
                      LossyCase{"long_ascii_run", std::string(40, 'x') + "\xFF" + std::string(9, 'y'),
                                std::string(40, 'x') + kFffd + std::string(9, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuoteCase {
    const char* name;
    std::string text;
    std::string quoted;
};

class DebugQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(DebugQuoting, EscapesWhatCannotBeSeen) { EXPECT_EQ(json::debug_quoted(GetParam().text), GetParam().quoted); }

// In combining_marks, each mark is escaped even when it directly follows a printable character,
// which itself stays raw. The invalid_bytes case shows that bad bytes are replaced before quoting,
// not escaped.
INSTANTIATE_TEST_SUITE_P(
    Characters, DebugQuoting,
    ::testing::Values(QuoteCase{"plain", "prod", "\"prod\""},
                      QuoteCase{"named_escapes", std::string("t\tr\rn\nz\0", 8), "\"t\\tr\\rn\\nz\\0\""},
                      QuoteCase{"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      QuoteCase{"single_quote_raw", "it's", "\"it's\""},
                      QuoteCase{"other_controls", "\x01\x1f\x7f\xC2\x80", "\"\\u{1}\\u{1f}\\u{7f}\\u{80}\""},
                      QuoteCase{"space_separators", "a b\xC2\xA0\xE3\x80\x80", "\"a b\\u{a0}\\u{3000}\""},
                      QuoteCase{"format_characters", "\xC2\xAD\xE2\x80\x8B\xEF\xBB\xBF", "\"\\u{ad}\\u{200b}\\u{feff}\""},
                      QuoteCase{"combining_marks", "e\xCC\x81\xE2\x98\x83\xEF\xB8\x8F", "\"e\\u{301}\xE2\x98\x83\\u{fe0f}\""},
                      QuoteCase{"private_use_and_unassigned", "\xEE\x80\x80\xCD\xB8\xEF\xBF\xBF",
                                "\"\\u{e000}\\u{378}\\u{ffff}\""},
                      QuoteCase{"printable_non_ascii", "Zoë 中文 😀👍🏽", "\"Zoë 中文 😀👍🏽\""},
                      QuoteCase{"invalid_bytes", "a\xFFz", "\"a\xEF\xBF\xBDz\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
