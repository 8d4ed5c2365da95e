#include "morvex/url/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvex::http::HostKind;
using morvex::http::parse_url;
using morvex::http::Url;

// Either the normalised text or the error reason.
std::string outcome(const morvex::Result<Url>& url) {
    return url ? url->serialize() : "error: " + url.error().message();
}

struct TextCase {
    const char* name;
    std::string input;
    std::string expected;  // "error: <reason>" for failures
};

std::string case_name(const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; }

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class UrlParsing : public ::testing::TestWithParam<TextCase> {};

TEST_P(UrlParsing, GivesNormalisedTextOrReason) {
    EXPECT_EQ(outcome(parse_url(GetParam().input)), GetParam().expected) << GetParam().input;
}

// API host texts followed by an endpoint path, as users configure them.
INSTANTIATE_TEST_SUITE_P(
    ApiHosts, UrlParsing,
    ::testing::Values(
        TextCase{"upper_case_default_port_double_slash", "https://API.Example.COM:443//v1/admin/org",
                 "https://api.example.com//v1/admin/org"},
        TextCase{"loopback_with_port", "http://127.0.0.1:8080/v1/admin/org", "http://127.0.0.1:8080/v1/admin/org"},
        TextCase{"no_scheme", "api.example.com/v1/admin/org", "error: relative URL without a base"},
        TextCase{"host_port_reads_as_scheme", "localhost:8080/v1/admin/org", "localhost:8080/v1/admin/org"},
        TextCase{"empty", "", "error: relative URL without a base"},
        TextCase{"only_path", "/v1/admin/org", "error: relative URL without a base"},
        TextCase{"ipv6_default_port", "http://[::1]:80/x", "http://[::1]/x"},
        TextCase{"space_in_host", "http://exa mple.com/", "error: invalid domain character"},
        TextCase{"port_too_large", "http://h:99999/", "error: invalid port number"},
        TextCase{"port_max", "http://h:65535/", "http://h:65535/"},
        TextCase{"port_one_above_max", "http://h:65536/", "error: invalid port number"},
        TextCase{"port_not_digits", "http://h:8a/", "error: invalid port number"},
        TextCase{"port_empty", "http://h:/", "http://h/"},
        TextCase{"port_leading_zeros_default", "http://h:0080/", "http://h/"},
        TextCase{"http_port_on_https", "https://h:80/", "https://h:80/"},
        TextCase{"ftp_default_port", "ftp://h:21/x", "ftp://h/x"},
        TextCase{"ws_default_port", "ws://h:80", "ws://h/"},
        TextCase{"upper_case_scheme_empty_path", "HTTP://h", "http://h/"},
        TextCase{"surrounding_blanks_and_inner_tabs", "  http://h/\t\n x\r  ", "http://h/%20x"},
        TextCase{"no_host", "http://", "error: empty host"},
        TextCase{"no_host_before_port", "http://:80/", "error: empty host"},
        TextCase{"no_host_after_userinfo", "http://user@/x", "error: empty host"},
        TextCase{"extra_slashes_skipped", "http:///h/x", "http://h/x"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    PathsQueriesFragments, UrlParsing,
    ::testing::Values(
        TextCase{"space_and_non_ascii", "http://h/a b/\xc3\xbc", "http://h/a%20b/%C3%BC"},
        TextCase{"path_encode_set", "http://h/{}`^|\"<>", "http://h/%7B%7D%60%5E|%22%3C%3E"},
        TextCase{"controls_and_delete", "http://h/\x01\x7f", "http://h/%01%7F"},
        TextCase{"percent_kept_as_written", "http://h/%zz%41", "http://h/%zz%41"},
        TextCase{"dot_segments", "http://h/a/./b/../c", "http://h/a/c"},
        TextCase{"encoded_dot_segments", "http://h/a/%2e%2E/b/.%2e/c", "http://h/c"},
        TextCase{"trailing_double_dot", "http://h/a/..", "http://h/"},
        TextCase{"above_root", "http://h/../../x", "http://h/x"},
        TextCase{"backslashes_are_slashes", "http:\\\\h\\a\\b", "http://h/a/b"},
        TextCase{"backslash_ends_host", "http://h\\x", "http://h/x"},
        TextCase{"special_query", "http://h/p?q=a b&c='x'", "http://h/p?q=a%20b&c=%27x%27"},
        TextCase{"non_special_query_keeps_quote", "foo://h/p?c='x' y", "foo://h/p?c='x'%20y"},
        TextCase{"fragment", "http://h/p?a#f g`", "http://h/p?a#f%20g%60"},
        TextCase{"hash_inside_fragment", "http://h/?a#b#c", "http://h/?a#b#c"},
        TextCase{"empty_query_and_fragment", "http://h/p?#", "http://h/p?#"},
        TextCase{"question_mark_in_query", "http://h/p?a?b", "http://h/p?a?b"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Hosts, UrlParsing,
    ::testing::Values(
        TextCase{"ipv4_hex_and_short_form", "http://0x7f.1/", "http://127.0.0.1/"},
        TextCase{"ipv4_single_number", "http://2130706433/", "http://127.0.0.1/"},
        TextCase{"ipv4_octal", "http://0177.0.0.01/", "http://127.0.0.1/"},
        TextCase{"ipv4_max", "http://4294967295/", "http://255.255.255.255/"},
        TextCase{"ipv4_trailing_dot", "http://1.2.3.4./", "http://1.2.3.4/"},
        TextCase{"ipv4_percent_encoded", "http://%31%32%37.0.0.1/", "http://127.0.0.1/"},
        TextCase{"ipv4_part_too_large", "http://1.2.3.256/", "error: invalid IPv4 address"},
        TextCase{"ipv4_leading_part_too_large", "http://256.0.0/", "error: invalid IPv4 address"},
        TextCase{"ipv4_beyond_32_bits", "http://0x100000000/", "error: invalid IPv4 address"},
        TextCase{"ipv4_five_parts", "http://1.2.3.4.5/", "error: invalid IPv4 address"},
        TextCase{"ipv4_bad_octal", "http://09.1/", "error: invalid IPv4 address"},
        TextCase{"domain_ending_in_number", "http://foo.09/", "error: invalid IPv4 address"},
        TextCase{"domain_ending_in_hex_prefix", "http://foo.0x/", "error: invalid IPv4 address"},
        TextCase{"number_inside_domain", "http://1.2.example/", "http://1.2.example/"},
        TextCase{"ipv6_compressed", "http://[2001:DB8:0:0:0:0:0:1]/", "http://[2001:db8::1]/"},
        TextCase{"ipv6_longest_zero_run", "http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        TextCase{"ipv6_first_of_equal_runs", "http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
        TextCase{"ipv6_single_zero_not_compressed", "http://[1:0:2:3:4:5:6:7]/", "http://[1:0:2:3:4:5:6:7]/"},
        TextCase{"ipv6_all_zero", "http://[0:0:0:0:0:0:0:0]/", "http://[::]/"},
        TextCase{"ipv6_trailing_zeros", "http://[1::]/", "http://[1::]/"},
        TextCase{"ipv6_embedded_ipv4", "http://[::ffff:192.168.0.1]:8080/", "http://[::ffff:c0a8:1]:8080/"},
        TextCase{"ipv6_unclosed", "http://[::1/", "error: invalid IPv6 address"},
        TextCase{"ipv6_two_compressions", "http://[1::2::3]/", "error: invalid IPv6 address"},
        TextCase{"ipv6_lone_colon", "http://[:1]/", "error: invalid IPv6 address"},
        TextCase{"ipv6_too_many_pieces", "http://[1:2:3:4:5:6:7:8:9]/", "error: invalid IPv6 address"},
        TextCase{"ipv6_embedded_ipv4_leading_zero", "http://[::1.02.3.4]/", "error: invalid IPv6 address"},
        TextCase{"ipv6_embedded_ipv4_short", "http://[::1.2.3]/", "error: invalid IPv6 address"},
        TextCase{"percent_encoded_letter", "http://ex%41mple.com/", "http://example.com/"},
        TextCase{"percent_encoded_slash", "http://ex%2Fmple/", "error: invalid domain character"},
        TextCase{"percent_sign", "http://ex%mple/", "error: invalid domain character"},
        TextCase{"forbidden_caret", "http://a^b/", "error: invalid domain character"},
        TextCase{"idn_label", "http://B\xc3\xbc" "cher.de/", "http://xn--bcher-kva.de/"},
        TextCase{"idn_every_label", "http://\xe4\xbe\x8b\xe3\x81\x88.\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88/",
                 "http://xn--r8jz45g.xn--zckzah/"},
        TextCase{"idn_long_label", "http://www.\xe4\xbb\x96\xe4\xbb\xac\xe4\xb8\xba\xe4\xbb\x80\xe4\xb9\x88\xe4\xb8\x8d"
                 "\xe8\xaf\xb4\xe4\xb8\xad\xe6\x96\x87.cn/",
                 "http://www.xn--ihqwcrb4cv8a8dqg056pqjye.cn/"},
        TextCase{"idn_percent_encoded", "http://%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.com/",
                 "http://xn--e1afmkfd.com/"},
        TextCase{"idn_ideographic_full_stop", "http://example\xe3\x80\x82" "com/", "http://example.com/"},
        TextCase{"idn_space_in_label", "http://b\xc3\xbc cher.de/", "error: invalid domain character"},
        TextCase{"host_not_utf8", "http://h%80/", "error: invalid international domain name"},
        TextCase{"host_four_byte_character", "http://%F0%9F%98%80.com/", "http://xn--e28h.com/"},
        TextCase{"host_overlong_two_bytes", "http://%C0%AF.com/", "error: invalid international domain name"},
        TextCase{"host_overlong_three_bytes", "http://%E0%80%AF.com/", "error: invalid international domain name"},
        TextCase{"host_overlong_four_bytes", "http://%F0%80%80%AF.com/", "error: invalid international domain name"},
        TextCase{"host_surrogate", "http://%ED%A0%80.com/", "error: invalid international domain name"},
        TextCase{"host_above_unicode", "http://%F4%90%80%80.com/", "error: invalid international domain name"},
        TextCase{"host_cut_sequence_at_end", "http://h%E4%BE/", "error: invalid international domain name"},
        TextCase{"host_cut_sequence_before_ascii", "http://%E4%BEx.com/", "error: invalid international domain name"}),
    case_name);

// Host names from outside ASCII, read as a browser reads them: UTS #46
// mapping and validation, then Punycode.
INSTANTIATE_TEST_SUITE_P(
    InternationalNames, UrlParsing,
    ::testing::Values(
        // Mapping: case folding, width and compatibility forms.
        TextCase{"mapped_upper_case", "http://B\xc3\x9c" "CHER.de/", "http://xn--bcher-kva.de/"},
        TextCase{"mapped_full_width", "http://\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3.com/", "http://abc.com/"},
        TextCase{"mapped_to_localhost", "file://loC\xf0\x9d\x90\x80\xf0\x9d\x90\x8b\xf0\x9d\x90\x87\xf0\x9d\x90\xa8"
                 "\xf0\x9d\x90\xac\xf0\x9d\x90\xad/usr/bin", "file:///usr/bin"},
        TextCase{"sharp_s_kept", "http://fa\xc3\x9f.de/", "http://xn--fa-hia.de/"},
        TextCase{"not_equal_sign", "http://\xe2\x89\xa0", "http://xn--1ch/"},
        TextCase{"not_less_than", "http://\xe2\x89\xae", "http://xn--gdh/"},
        // Ignored code points vanish.
        TextCase{"soft_hyphen", "http://a\xc2\xad" "b", "http://ab/"},
        TextCase{"word_joiner", "http://look\xe2\x81\xa0out.net", "http://lookout.net/"},
        TextCase{"byte_order_mark", "http://look\xef\xbb\xbfout.net", "http://lookout.net/"},
        // NFC before Punycode.
        TextCase{"combining_grave_composed", "http://fo\xcc\x80.bar.com", "http://xn--f-tga.bar.com/"},
        TextCase{"combining_grave_after_two_o", "http://foo\xcc\x80.bar.com", "http://xn--fo-3ja.bar.com/"},
        // Disallowed and unassigned code points.
        TextCase{"replacement_character", "https://\xef\xbf\xbd", "error: invalid international domain name"},
        TextCase{"unassigned", "http://\xcd\xb8.net", "error: invalid international domain name"},
        TextCase{"private_use", "http://\xee\x80\x80.com/", "error: invalid international domain name"},
        // Joiners only where a script needs them.
        TextCase{"zero_width_joiner_alone", "http://\xe2\x80\x8d.example", "error: invalid international domain name"},
        TextCase{"zero_width_non_joiner_between_letters", "http://a\xe2\x80\x8c" "b.example/",
                 "error: invalid international domain name"},
        TextCase{"zero_width_non_joiner_after_virama", "http://\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8c\xe0\xa4\xb7/",
                 "http://xn--11b2ezcs70k/"},
        // Right-to-left labels.
        TextCase{"hebrew_label", "http://\xd7\x90\xd7\x91.com/", "http://xn--4dbc.com/"},
        TextCase{"arabic_label", "http://\xd8\xa8\xd8\xa7.com/", "http://xn--mgbb.com/"},
        TextCase{"bidi_left_to_right_letter_in_hebrew", "http://\xd7\x90" "a.com/", "error: invalid international domain name"},
        TextCase{"bidi_digit_before_hebrew", "http://1\xd7\x90.com/", "error: invalid international domain name"},
        // Punycode both ways.
        TextCase{"ace_label_kept", "http://xn--bcher-kva.de/", "http://xn--bcher-kva.de/"},
        TextCase{"ace_label_lower_cased", "http://XN--BCHER-KVA.de/", "http://xn--bcher-kva.de/"},
        TextCase{"ace_prefix_on_non_ascii", "http://xn--b\xc3\xbc" "cher.de/", "error: invalid international domain name"},
        TextCase{"ace_and_unicode_labels", "http://xn--nxa.\xce\xb2/", "http://xn--nxa.xn--nxa/"},
        // No DNS length limits: a label past 63 bytes passes, as in browsers.
        TextCase{"long_ascii_label", "http://" + std::string(100, 'a') + ".com/", "http://" + std::string(100, 'a') + ".com/"},
        TextCase{"long_unicode_label",
                 [] {
                     std::string host;
                     for (int i = 0; i < 100; ++i) host += "\xc3\xbc";
                     return "http://" + host + "/";
                 }(),
                 "http://xn--tda" + std::string(99, 'a') + "/"}),
    case_name);

// Which part of a refused URL is named: the first that fails, read the way
// the parser reads it.
INSTANTIATE_TEST_SUITE_P(
    Refusals, UrlParsing,
    ::testing::Values(
        TextCase{"empty_host_before_port_after_userinfo", "http://user@:80/", "error: empty host"},
        TextCase{"port_after_ipv6", "http://[::1]:x/", "error: invalid port number"},
        TextCase{"colon_inside_brackets_not_a_port", "http://[::1:99999/", "error: invalid IPv6 address"},
        TextCase{"host_before_port", "http://a^b:99999/", "error: invalid domain character"},
        TextCase{"ipv4_before_port", "http://1.2.3.256:99999/", "error: invalid IPv4 address"},
        TextCase{"userinfo_with_colon_and_bad_port", "http://u:p@h:8a/", "error: invalid port number"},
        TextCase{"many_slashes_and_backslashes", "http:\\\\/\\exa mple/", "error: invalid domain character"},
        TextCase{"control_character_in_host", "http://a\x01" "b/", "error: invalid domain character"},
        TextCase{"encoded_control_in_host", "http://a%01b/", "error: invalid domain character"},
        TextCase{"joiner_and_space", "http://\xe2\x80\x8d a/", "error: invalid international domain name"},
        TextCase{"non_special_empty_host_before_port", "foo://:1/", "error: empty host"},
        TextCase{"non_special_port", "foo://h:x/", "error: invalid port number"},
        TextCase{"non_special_ipv6", "foo://[1::2::3]/", "error: invalid IPv6 address"},
        TextCase{"non_special_backslash_in_host", "foo://h\\x/", "error: invalid domain character"},
        TextCase{"file_host_keeps_at_sign", "file://a@b/x", "error: invalid domain character"},
        TextCase{"file_host_keeps_colon", "file://a:1/x", "error: invalid domain character"},
        TextCase{"file_host_ipv4", "file://1.2.3.256/x", "error: invalid IPv4 address"},
        TextCase{"file_host_idn", "file://\xef\xbf\xbd/x", "error: invalid international domain name"},
        TextCase{"file_drive_letter_as_host", "file://C|/x", "file:///C:/x"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Userinfo, UrlParsing,
    ::testing::Values(
        TextCase{"space_in_password", "https://user:pa ss@h/p", "https://user:pa%20ss@h/p"},
        TextCase{"last_at_sign_ends_userinfo", "http://a@b@c/", "http://a%40b@c/"},
        TextCase{"second_colon_in_password", "http://u:p:q@h/", "http://u:p%3Aq@h/"},
        TextCase{"empty_userinfo_dropped", "http://:@h/", "http://h/"},
        TextCase{"password_only", "http://:secret@h/", "http://:secret@h/"},
        TextCase{"slash_ends_authority", "http://a/b;c=d[e]|^:x@h/", "http://a/b;c=d[e]|%5E:x@h/"},
        TextCase{"encode_set_in_userinfo", "http://a;c=d[e]|^:x@h/", "http://a%3Bc%3Dd%5Be%5D%7C%5E:x@h/"}),
    case_name);

// Other schemes need only parse well enough to be named in an error.
INSTANTIATE_TEST_SUITE_P(
    OtherSchemes, UrlParsing,
    ::testing::Values(
        TextCase{"mailto", "mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        TextCase{"opaque_host_keeps_case", "foo://Host:1/p q", "foo://Host:1/p%20q"},
        TextCase{"opaque_host_forbidden", "foo://h\\x/", "error: invalid domain character"},
        TextCase{"empty_host", "foo:///x", "foo:///x"},
        TextCase{"path_looking_like_authority", "foo:/.//x", "foo:/.//x"},
        TextCase{"file_path", "file:///etc/passwd", "file:///etc/passwd"},
        TextCase{"file_localhost", "file://LOCALHOST/x", "file:///x"},
        TextCase{"file_drive_letter", "file:c|\\x", "file:///c:/x"},
        TextCase{"file_drive_letter_not_popped", "file:///C:/..", "file:///C:/"}),
    case_name);

TEST(UrlParts, SpecialUrlWithEveryPart) {
    auto url = parse_url("https://user:pa%20ss@API.example.com:8443/a/b?x=1#frag");
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_TRUE(url->is_special());
    EXPECT_EQ(url->username(), "user");
    EXPECT_EQ(url->password(), "pa%20ss");
    EXPECT_EQ(url->host(), "api.example.com");
    EXPECT_EQ(url->host_kind(), HostKind::Domain);
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->port_or_default(), 8443);
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->query(), "x=1");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->path_and_query(), "/a/b?x=1");
}

TEST(UrlParts, DefaultsAndAbsentParts) {
    auto url = parse_url("http://[::1]:80");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "[::1]");
    EXPECT_EQ(url->host_kind(), HostKind::Ipv6);
    EXPECT_EQ(url->port(), std::nullopt);
    EXPECT_EQ(url->port_or_default(), 80);
    EXPECT_EQ(url->username(), "");
    EXPECT_EQ(url->password(), "");
    EXPECT_EQ(url->query(), std::nullopt);
    EXPECT_EQ(url->fragment(), std::nullopt);
    EXPECT_EQ(url->path_and_query(), "/");

    auto empty_query = parse_url("https://h/p?#f");
    ASSERT_TRUE(empty_query);
    EXPECT_EQ(empty_query->query(), "");
    EXPECT_EQ(empty_query->path_and_query(), "/p?");
}

TEST(UrlParts, EmptyPathStillStartsTheRequestTarget) {
    auto url = parse_url("foo://h?q#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), "");
    EXPECT_EQ(url->query(), "q");
    EXPECT_EQ(url->path_and_query(), "?q");
}

TEST(UrlParts, SchemeWithoutAuthority) {
    auto url = parse_url("localhost:8080/v1/admin/org");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "localhost");
    EXPECT_FALSE(url->is_special());
    EXPECT_EQ(url->host_kind(), HostKind::None);
    EXPECT_EQ(url->host(), "");
    EXPECT_EQ(url->port_or_default(), std::nullopt);
    EXPECT_EQ(url->path(), "8080/v1/admin/org");
}

TEST(UrlParts, Ipv4HostKindAndFtpDefault) {
    auto url = parse_url("ftp://0x7f.0.0.1/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host_kind(), HostKind::Ipv4);
    EXPECT_EQ(url->port_or_default(), 21);
}

struct JoinCase {
    const char* name;
    std::string base;
    std::string reference;
    std::string expected;
};

void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

class UrlJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(UrlJoin, ResolvesReference) {
    const JoinCase& c = GetParam();
    auto base = parse_url(c.base);
    ASSERT_TRUE(base) << c.base;
    EXPECT_EQ(outcome(base->join(c.reference)), c.expected) << c.base << " + " << c.reference;
}

constexpr const char* rfc_base = "http://a/b/c/d;p?q";

INSTANTIATE_TEST_SUITE_P(
    Locations, UrlJoin,
    ::testing::Values(
        JoinCase{"sibling", rfc_base, "g", "http://a/b/c/g"},
        JoinCase{"dot_sibling", rfc_base, "./g", "http://a/b/c/g"},
        JoinCase{"directory", rfc_base, "g/", "http://a/b/c/g/"},
        JoinCase{"absolute_path", rfc_base, "/g", "http://a/g"},
        JoinCase{"network_path", rfc_base, "//g", "http://g/"},
        JoinCase{"query_only", rfc_base, "?y", "http://a/b/c/d;p?y"},
        JoinCase{"path_and_query", rfc_base, "g?y", "http://a/b/c/g?y"},
        JoinCase{"fragment_only", rfc_base, "#s", "http://a/b/c/d;p?q#s"},
        JoinCase{"empty", rfc_base, "", "http://a/b/c/d;p?q"},
        JoinCase{"dot", rfc_base, ".", "http://a/b/c/"},
        JoinCase{"parent", rfc_base, "..", "http://a/b/"},
        JoinCase{"above_root", rfc_base, "../../../g", "http://a/g"},
        JoinCase{"dot_segments_inside", rfc_base, "g;x=1/../y", "http://a/b/c/y"},
        JoinCase{"same_scheme_without_slashes", rfc_base, "http:g", "http://a/b/c/g"},
        JoinCase{"other_scheme_absolute", rfc_base, "https://Other.example:443/x", "https://other.example/x"},
        JoinCase{"backslashes_change_host", rfc_base, "\\\\evil/x", "http://evil/x"},
        JoinCase{"blanks_trimmed", rfc_base, "  /g\t ", "http://a/g"},
        JoinCase{"keeps_port_and_userinfo", "http://u:p@a:8080/b/c", "d", "http://u:p@a:8080/b/d"},
        JoinCase{"base_fragment_dropped", "http://a/b#f", "c", "http://a/c"},
        JoinCase{"network_path_without_host", rfc_base, "//", "error: empty host"},
        JoinCase{"bad_absolute", rfc_base, "http://[bad", "error: invalid IPv6 address"},
        JoinCase{"opaque_base_fragment", "mailto:x", "#z", "mailto:x#z"},
        JoinCase{"opaque_base_path", "mailto:x", "y", "error: relative URL with a cannot-be-a-base base"},
        JoinCase{"file_sibling", "file:///C:/a/b", "c", "file:///C:/a/c"},
        JoinCase{"file_keeps_drive", "file:///C:/a/b", "/x", "file:///C:/x"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reference is refused for the part of it that fails, read the way it
// reads against that base.
INSTANTIATE_TEST_SUITE_P(
    Refusals, UrlJoin,
    ::testing::Values(
        JoinCase{"network_path_bad_host", rfc_base, "//exa mple/x", "error: invalid domain character"},
        JoinCase{"backslashes_bad_ipv6", rfc_base, "\\\\[::1/x", "error: invalid IPv6 address"},
        JoinCase{"network_path_bad_port", rfc_base, "//h:99999/", "error: invalid port number"},
        JoinCase{"same_scheme_bad_port", rfc_base, "http://h:99999/", "error: invalid port number"},
        JoinCase{"other_scheme_bad_port", rfc_base, "https://h:x/", "error: invalid port number"},
        JoinCase{"non_special_base_bad_port", "foo://a/b", "//h:x/", "error: invalid port number"},
        JoinCase{"non_special_base_backslash_in_host", "foo://a/b", "//h\\x/", "error: invalid domain character"},
        JoinCase{"file_base_bad_host", "file:///a/b", "//a b/x", "error: invalid domain character"},
        JoinCase{"opaque_base_absolute_bad_host", "mailto:x", "http://a b/", "error: invalid domain character"}),
    [](const auto& info) { return std::string(info.param.name); });

struct KindCase {
    const char* name;
    std::string input;
    HostKind kind;
    std::string host;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class UrlHostKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(UrlHostKind, NamesKindAndHost) {
    auto url = parse_url(GetParam().input);
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(url->host_kind(), GetParam().kind);
    EXPECT_EQ(url->host(), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UrlHostKind,
    ::testing::Values(
        KindCase{"domain", "http://u:p@Example.COM:81/", HostKind::Domain, "example.com"},
        KindCase{"international_domain", "http://b\xc3\xbc" "cher.de/", HostKind::Domain, "xn--bcher-kva.de"},
        KindCase{"ipv4", "http://u@0x7f.1/", HostKind::Ipv4, "127.0.0.1"},
        KindCase{"ipv6", "http://u@[::1]:81/", HostKind::Ipv6, "[::1]"},
        KindCase{"opaque", "foo://u@Host:1/p", HostKind::Opaque, "Host"},
        KindCase{"empty_non_special", "foo:///x", HostKind::Empty, ""},
        KindCase{"empty_file", "file://localhost/x", HostKind::Empty, ""},
        KindCase{"none", "mailto:someone@example.com", HostKind::None, ""},
        KindCase{"none_with_path", "foo:/x", HostKind::None, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlParts, UserinfoAlone) {
    auto user_only = parse_url("http://u@h:8/p");
    ASSERT_TRUE(user_only);
    EXPECT_EQ(user_only->username(), "u");
    EXPECT_EQ(user_only->password(), "");
    EXPECT_EQ(user_only->host(), "h");

    auto password_only = parse_url("http://:p%40@h/p");
    ASSERT_TRUE(password_only);
    EXPECT_EQ(password_only->username(), "");
    EXPECT_EQ(password_only->password(), "p%40");
    EXPECT_EQ(password_only->host(), "h");
}

TEST(UrlJoin, ResultCanServeAsBaseAgain) {
    auto url = parse_url("foo:/.//x");
    ASSERT_TRUE(url);
    auto joined = url->join("y");
    ASSERT_TRUE(joined) << joined.error().message();
    EXPECT_EQ(joined->serialize(), "foo:/.//y");
}

}  // namespace
