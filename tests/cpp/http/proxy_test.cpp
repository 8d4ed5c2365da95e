#include "morvex/http/proxy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "morvex/log.hpp"

namespace {

using morvex::http::NoProxy;
using morvex::http::parse_url;
using morvex::http::ProxySettings;

using Environment = std::map<std::string, std::string, std::less<>>;

morvex::http::EnvLookup lookup_in(const Environment& environment) {
    return [&environment](std::string_view name) -> std::optional<std::string> {
        auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
}

std::string proxy_or_direct(const ProxySettings& settings, const std::string& url_text) {
    auto url = parse_url(url_text);
    if (!url) return "bad url: " + url.error().message();
    return settings.proxy_for(*url).value_or("direct");
}

struct SelectionCase {
    const char* name;
    Environment environment;
    std::string url;
    std::string expected;  // the proxy, or "direct"
};

void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

class ProxySelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(ProxySelection, ChoosesProxyForUrl) {
    const SelectionCase& c = GetParam();
    const ProxySettings settings = ProxySettings::from_environment(lookup_in(c.environment));
    EXPECT_EQ(proxy_or_direct(settings, c.url), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, ProxySelection,
    ::testing::Values(
        SelectionCase{"nothing_set", {}, "http://h/", "direct"},
        SelectionCase{"http_proxy_for_http", {{"HTTP_PROXY", "http://p:3128"}}, "http://h/", "http://p:3128"},
        SelectionCase{"http_proxy_not_for_https", {{"HTTP_PROXY", "http://p:3128"}}, "https://h/", "direct"},
        SelectionCase{"https_proxy_for_https", {{"HTTPS_PROXY", "https://s:8443"}}, "https://h/", "https://s:8443"},
        SelectionCase{"https_proxy_not_for_http", {{"HTTPS_PROXY", "https://s:8443"}}, "http://h/", "direct"},
        SelectionCase{"all_proxy_for_http", {{"ALL_PROXY", "socks5h://s:1080"}}, "http://h/", "socks5h://s:1080"},
        SelectionCase{"all_proxy_for_https", {{"ALL_PROXY", "socks5h://s:1080"}}, "https://h/", "socks5h://s:1080"},
        SelectionCase{"specific_overrides_all",
                      {{"ALL_PROXY", "http://all:1"}, {"HTTPS_PROXY", "http://tls:2"}},
                      "https://h/",
                      "http://tls:2"},
        SelectionCase{"all_fills_the_other_scheme",
                      {{"ALL_PROXY", "http://all:1"}, {"HTTPS_PROXY", "http://tls:2"}},
                      "http://h/",
                      "http://all:1"},
        SelectionCase{"lower_case_when_upper_unset", {{"http_proxy", "http://low:1"}}, "http://h/", "http://low:1"},
        SelectionCase{"upper_case_wins",
                      {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:2"}},
                      "http://h/",
                      "http://up:1"},
        SelectionCase{"empty_upper_is_unset",
                      {{"HTTP_PROXY", ""}, {"http_proxy", "http://low:2"}},
                      "http://h/",
                      "http://low:2"},
        SelectionCase{"unparsable_upper_falls_back",
                      {{"ALL_PROXY", "http://[bad"}, {"all_proxy", "http://low:3"}},
                      "https://h/",
                      "http://low:3"},
        SelectionCase{"unsupported_scheme_ignored", {{"ALL_PROXY", "ftp://p:21"}}, "http://h/", "direct"},
        SelectionCase{"only_web_urls", {{"ALL_PROXY", "http://p:1"}}, "ftp://h/", "direct"},
        SelectionCase{"lower_case_https", {{"https_proxy", "p:3128"}}, "https://h/", "http://p:3128"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ProxyForms, ProxySelection,
    ::testing::Values(
        SelectionCase{"no_scheme_means_http", {{"HTTP_PROXY", "proxy.local:3128"}}, "http://h/", "http://proxy.local:3128"},
        SelectionCase{"http_default_port", {{"HTTP_PROXY", "http://p"}}, "http://h/", "http://p:80"},
        SelectionCase{"https_default_port", {{"HTTP_PROXY", "https://p/"}}, "http://h/", "https://p:443"},
        SelectionCase{"socks_default_port", {{"HTTP_PROXY", "socks5://p"}}, "http://h/", "socks5://p:1080"},
        SelectionCase{"credentials_kept", {{"HTTP_PROXY", "http://u:p%40ss@p:3128/"}}, "http://h/",
                      "http://u:p%40ss@p:3128"},
        SelectionCase{"ipv6_proxy", {{"HTTP_PROXY", "[::1]:3128"}}, "http://h/", "http://[::1]:3128"},
        SelectionCase{"upper_case_host", {{"HTTP_PROXY", "HTTP://Proxy.Local:3128"}}, "http://h/",
                      "http://proxy.local:3128"}),
    [](const auto& info) { return std::string(info.param.name); });

// A CGI program's HTTP_PROXY can come from a request header, so it is not used.
INSTANTIATE_TEST_SUITE_P(
    Cgi, ProxySelection,
    ::testing::Values(
        SelectionCase{"upper_ignored",
                      {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://evil:1"}},
                      "http://h/",
                      "direct"},
        SelectionCase{"lower_still_read",
                      {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://evil:1"}, {"http_proxy", "http://ok:2"}},
                      "http://h/",
                      "http://ok:2"},
        SelectionCase{"all_proxy_still_read",
                      {{"REQUEST_METHOD", "POST"}, {"HTTP_PROXY", "http://evil:1"}, {"ALL_PROXY", "http://all:3"}},
                      "http://h/",
                      "http://all:3"},
        SelectionCase{"https_unaffected",
                      {{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "http://tls:4"}},
                      "https://h/",
                      "http://tls:4"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Exclusions, ProxySelection,
    ::testing::Values(
        SelectionCase{"no_proxy_covers_all_proxy",
                      {{"ALL_PROXY", "http://p:1"}, {"NO_PROXY", "internal.example"}},
                      "https://api.internal.example/",
                      "direct"},
        SelectionCase{"no_proxy_other_host",
                      {{"ALL_PROXY", "http://p:1"}, {"NO_PROXY", "internal.example"}},
                      "https://api.example/",
                      "http://p:1"},
        SelectionCase{"lower_no_proxy_when_upper_empty",
                      {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", ""}, {"no_proxy", "h"}},
                      "http://h/",
                      "direct"},
        SelectionCase{"upper_no_proxy_wins",
                      {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "other"}, {"no_proxy", "h"}},
                      "http://h/",
                      "http://p:1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExclusionCase {
    const char* name;
    std::string list;
    std::string url;
    bool excluded;
};

void PrintTo(const ExclusionCase& c, std::ostream* out) { *out << c.name; }

class NoProxyMatching : public ::testing::TestWithParam<ExclusionCase> {};

TEST_P(NoProxyMatching, MatchesHost) {
    const ExclusionCase& c = GetParam();
    auto url = parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(NoProxy::parse(c.list).matches(*url), c.excluded) << "list '" << c.list << "', url " << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, NoProxyMatching,
    ::testing::Values(
        ExclusionCase{"star", "*", "http://anything.example/", true},
        ExclusionCase{"star_among_others", "a.example, *", "http://[::1]/", true},
        ExclusionCase{"empty_list", "", "http://h/", false},
        ExclusionCase{"domain_itself", "example.com", "http://example.com/", true},
        ExclusionCase{"subdomain", "example.com", "http://api.eu.example.com/", true},
        ExclusionCase{"suffix_is_not_subdomain", "example.com", "http://badexample.com/", false},
        ExclusionCase{"parent_not_matched", "api.example.com", "http://example.com/", false},
        ExclusionCase{"leading_dot_itself", ".example.com", "http://example.com/", true},
        ExclusionCase{"leading_dot_subdomain", ".example.com", "http://a.example.com/", true},
        ExclusionCase{"case_and_blanks", "  other.org ,\tEXAMPLE.com ", "http://Example.COM:8080/", true},
        ExclusionCase{"trailing_dot_host", "example.com", "http://example.com./", true},
        ExclusionCase{"port_ignored", "localhost", "http://localhost:8080/x", true},
        ExclusionCase{"ipv4_exact", "192.168.1.5", "http://192.168.1.5:8080/", true},
        ExclusionCase{"ipv4_other", "192.168.1.5", "http://192.168.1.6/", false},
        ExclusionCase{"ipv4_normalised_host", "127.0.0.1", "http://0x7f.1/", true},
        ExclusionCase{"ipv4_block", "10.0.0.0/8", "http://10.200.3.4/", true},
        ExclusionCase{"ipv4_outside_block", "10.0.0.0/8", "http://11.0.0.1/", false},
        ExclusionCase{"ipv4_odd_prefix_inside", "10.0.0.0/9", "http://10.127.255.255/", true},
        ExclusionCase{"ipv4_odd_prefix_outside", "10.0.0.0/9", "http://10.128.0.0/", false},
        ExclusionCase{"ipv4_zero_prefix", "0.0.0.0/0", "http://8.8.8.8/", true},
        ExclusionCase{"ipv4_bad_prefix_ignored", "10.0.0.0/33", "http://10.0.0.1/", false},
        ExclusionCase{"ip_entry_not_a_domain", "127.0.0.1", "http://localhost/", false},
        ExclusionCase{"domain_entry_not_an_ip", "0.1", "http://10.0.0.1/", false},
        ExclusionCase{"ipv4_block_not_ipv6", "0.0.0.0/0", "http://[::1]/", false},
        ExclusionCase{"ipv6_exact", "::1", "http://[::1]:8080/", true},
        ExclusionCase{"ipv6_bracketed", "[::1]", "http://[0:0::1]/", true},
        ExclusionCase{"ipv6_block", "fd00::/8", "http://[fd12:3456::1]/", true},
        ExclusionCase{"ipv6_outside_block", "fd00::/8", "http://[fe80::1]/", false}),
    [](const auto& info) { return std::string(info.param.name); });

class CgiWarning : public ::testing::Test {
protected:
    void SetUp() override {
        morvex::log::install(morvex::log::Settings{morvex::log::Level::Info, false});
        if (!morvex::log::enabled(morvex::log::Level::Warn)) GTEST_SKIP() << "logging installed without WARN";
    }

    static std::string output_of_reading(const Environment& environment) {
        ::testing::internal::CaptureStdout();
        ProxySettings::from_environment(lookup_in(environment));
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(CgiWarning, WrittenWhenHttpProxyIsIgnored) {
    const std::string output =
        output_of_reading({{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://user:secret@evil:1"}});
    EXPECT_NE(output.find("WARN"), std::string::npos) << output;
    EXPECT_NE(output.find("morvex_api_utils::api_client"), std::string::npos) << output;
    EXPECT_NE(output.find("HTTP_PROXY environment variable ignored in CGI"), std::string::npos) << output;
    EXPECT_EQ(output.find("secret"), std::string::npos) << "a proxy URL reached the log: " << output;
    EXPECT_EQ(output.find("evil"), std::string::npos) << "a proxy URL reached the log: " << output;
}

TEST_F(CgiWarning, SilentOutsideCgiOrWithoutHttpProxy) {
    EXPECT_EQ(output_of_reading({{"HTTP_PROXY", "http://user:secret@p:1"}, {"ALL_PROXY", "http://q:2"}}), "");
    EXPECT_EQ(output_of_reading({{"REQUEST_METHOD", "GET"}, {"http_proxy", "http://p:1"}}), "");
    EXPECT_EQ(output_of_reading({{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", ""}}), "");
}

}  // namespace
