#include "morvex/http/charset.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvex::http::charset_parameter;
using morvex::http::decode_body_text;
using morvex::http::encoding_for_label;
using morvex::http::TextEncoding;

#define FFFD "\xEF\xBF\xBD"

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string content_type;
    std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class BodyDecoding : public ::testing::TestWithParam<DecodeCase> {};

// Both forms must agree: the one that copies and the one that reuses the buffer.
TEST_P(BodyDecoding, GivesUtf8Text) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decode_body_text(std::string_view(c.bytes), c.content_type), c.expected);
    EXPECT_EQ(decode_body_text(std::string(c.bytes), c.content_type), c.expected);
}

std::string case_name(const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Utf8, BodyDecoding,
    ::testing::Values(
        DecodeCase{"no_header", "{\"a\":\"h\xC3\xA9\"}", "", "{\"a\":\"h\xC3\xA9\"}"},
        DecodeCase{"empty_body", "", "application/json; charset=utf-16", ""},
        DecodeCase{"unknown_charset", "caf\xC3\xA9", "text/plain; charset=koi8-r", "caf\xC3\xA9"},
        DecodeCase{"maximal_subparts", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", "",
                   "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"},
        DecodeCase{"surrogate_code_point", "\xED\xA0\x80", "", FFFD FFFD FFFD},
        DecodeCase{"overlong", "\xC0\xAF\xE0\x80\xAF", "", FFFD FFFD FFFD FFFD FFFD},
        DecodeCase{"above_unicode", "\xF4\x90\x80\x80", "", FFFD FFFD FFFD FFFD},
        DecodeCase{"truncated_at_end", "x\xE2\x82", "", "x" FFFD},
        DecodeCase{"bom_dropped", "\xEF\xBB\xBF{}", "application/json", "{}"},
        DecodeCase{"bom_beats_charset", "\xEF\xBB\xBF" "caf\xC3\xA9", "text/plain; charset=latin1",
                   "caf\xC3\xA9"},
        DecodeCase{"invalid_after_bom", "\xEF\xBB\xBF\xFF", "", FFFD}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    SingleByte, BodyDecoding,
    ::testing::Values(
        DecodeCase{"latin1", "caf\xE9", "text/plain; charset=iso-8859-1", "caf\xC3\xA9"},
        DecodeCase{"latin1_is_windows1252", "\x80\x81\x9F\xA0\xFF", "text/plain; charset=latin1",
                   "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xBF"},
        DecodeCase{"us_ascii_high_bytes", "\x93q\x94", "application/json; charset=us-ascii",
                   "\xE2\x80\x9Cq\xE2\x80\x9D"},
        DecodeCase{"ascii_kept", "{\"k\":1}", "application/json; charset=windows-1252", "{\"k\":1}"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Utf16, BodyDecoding,
    ::testing::Values(
        DecodeCase{"big_endian", std::string("\x00h\x00i", 4), "text/plain; charset=\"UTF-16BE\"", "hi"},
        DecodeCase{"little_endian", std::string("h\x00i\x00", 4), "text/plain; charset=utf-16le", "hi"},
        DecodeCase{"utf16_without_bom_is_le", std::string("h\x00\xE9\x00", 4), "text/plain; charset=utf-16",
                   "h\xC3\xA9"},
        DecodeCase{"surrogate_pair", std::string("\x3D\xD8\x00\xDE", 4), "text/plain; charset=utf-16le", "\xF0\x9F\x98\x80"},
        DecodeCase{"lone_low_surrogate", std::string("\xDC\x00\x00" "A", 4), "text/plain; charset=utf-16be",
                   FFFD "A"},
        DecodeCase{"lead_surrogate_then_letter", std::string("\xD8\x00\x00" "A", 4),
                   "text/plain; charset=utf-16be", FFFD "A"},
        DecodeCase{"lead_surrogate_twice", std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), "text/plain; charset=utf-16le",
                   FFFD "\xF0\x9F\x98\x80"},
        DecodeCase{"odd_last_byte", std::string("h\x00i", 3), "text/plain; charset=utf-16le", "h" FFFD},
        DecodeCase{"lead_surrogate_and_odd_byte", "\x3D\xD8\x41", "text/plain; charset=utf-16le", FFFD},
        DecodeCase{"be_bom_beats_charset", std::string("\xFE\xFF\x00h", 4), "text/plain; charset=utf-8", "h"},
        DecodeCase{"le_bom_without_header", std::string("\xFF\xFEh\x00", 4), "", "h"}),
    case_name);

struct ParameterCase {
    const char* name;
    std::string content_type;
    std::optional<std::string> charset;
};

void PrintTo(const ParameterCase& c, std::ostream* out) { *out << c.name; }

class CharsetParameter : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(CharsetParameter, FindsValue) {
    EXPECT_EQ(charset_parameter(GetParam().content_type), GetParam().charset) << GetParam().content_type;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CharsetParameter,
    ::testing::Values(
        ParameterCase{"plain", "application/json; charset=utf-8", "utf-8"},
        ParameterCase{"name_case_and_no_space", "application/json;CHARSET=Latin1", "Latin1"},
        ParameterCase{"quoted_with_escape", "text/plain; charset=\"ut\\f-8\"", "utf-8"},
        ParameterCase{"blanks_around", "text/plain ;\tcharset = utf-16 ; format=flowed", "utf-16"},
        ParameterCase{"after_quoted_semicolon", "text/plain; x=\"a;charset=utf-16\"; charset=latin1", "latin1"},
        ParameterCase{"first_of_two", "text/plain; charset=latin1; charset=utf-16", "latin1"},
        ParameterCase{"similar_name", "text/plain; xcharset=latin1", std::nullopt},
        ParameterCase{"no_parameters", "application/json", std::nullopt},
        ParameterCase{"empty_header", "", std::nullopt},
        ParameterCase{"name_without_value", "text/plain; charset", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct LabelCase {
    const char* label;
    std::optional<TextEncoding> encoding;
};

class Labels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(Labels, NameEncoding) { EXPECT_EQ(encoding_for_label(GetParam().label), GetParam().encoding); }

INSTANTIATE_TEST_SUITE_P(
    Known, Labels,
    ::testing::Values(LabelCase{"utf-8", TextEncoding::Utf8}, LabelCase{" UTF8\t", TextEncoding::Utf8},
                      LabelCase{"unicode-1-1-utf-8", TextEncoding::Utf8},
                      LabelCase{"US-ASCII", TextEncoding::Windows1252},
                      LabelCase{"ISO-8859-1", TextEncoding::Windows1252},
                      LabelCase{"latin1", TextEncoding::Windows1252},
                      LabelCase{"windows-1252", TextEncoding::Windows1252},
                      LabelCase{"utf-16", TextEncoding::Utf16Le}, LabelCase{"UTF-16LE", TextEncoding::Utf16Le},
                      LabelCase{"utf-16be", TextEncoding::Utf16Be}, LabelCase{"utf-32", std::nullopt},
                      LabelCase{"utf-8x", std::nullopt}, LabelCase{"", std::nullopt}));

}  // namespace
