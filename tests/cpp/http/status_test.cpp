/*
 * Checks the status-line text and the client and server error tests of morvex::http against a
 * golden JSON table and against hand-picked cases. golden_reasons reads the table line by line
 * into a map from code to phrase. The first test requires every code in that map to render as the
 * code, a space and its phrase. Two parameterized suites pin common codes, codes outside the
 * table, and the edges of the 4xx and 5xx classes.
 */
#include "morvex/http/status.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

using morvex::http::status_text;

// code -> phrase, "" where the golden table holds null.
std::map<int, std::string> golden_reasons() {
    std::ifstream file(MORVEX_GOLDEN_DIR "/status_reasons.json");
    std::map<int, std::string> reasons;
    // Group 1 is the code. Group 2 is either null or the quoted phrase. Group 3 is the phrase
    // without its quotes, and it may hold neither a quote nor a backslash.
    const std::regex entry(R"re("(\d+)"\s*:\s*(null|"([^"\\]*)"))re");
    std::string line;
    while (std::getline(file, line)) {
        std::smatch match;
        if (std::regex_search(line, match, entry)) {
            reasons[std::stoi(match[1])] = match[2] == "null" ? "" : match[3].str();
        }
    }
    return reasons;
}

TEST(StatusText, MatchesEveryGoldenCode) {
    const std::map<int, std::string> reasons = golden_reasons();
    // A missing file leaves the stream failed, so getline stops at once and the map is empty. This
    // check then fails, rather than the loop below passing over nothing.
    ASSERT_EQ(reasons.size(), 500u) << "golden table not found or not read whole";
    for (const auto& [code, phrase] : reasons) {
        const std::string expected =
            std::to_string(code) + " " + (phrase.empty() ? "<unknown status code>" : phrase);
        EXPECT_EQ(status_text(code), expected);
    }
}

struct TextCase {
    int code;
    const char* expected;
};

class StatusTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(StatusTextCases, Renders) { EXPECT_EQ(status_text(GetParam().code), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    CommonAndOutOfRange, StatusTextCases,
    ::testing::Values(TextCase{404, "404 Not Found"}, TextCase{401, "401 Unauthorized"},
                      TextCase{500, "500 Internal Server Error"}, TextCase{418, "418 I'm a teapot"},
                      TextCase{599, "599 <unknown status code>"}, TextCase{600, "600 <unknown status code>"},
                      TextCase{99, "99 <unknown status code>"}));

struct ClassCase {
    int code;
    bool client;
    bool server;
};

class StatusClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(StatusClasses, SplitsAtTheBoundaries) {
    EXPECT_EQ(morvex::http::is_client_error(GetParam().code), GetParam().client) << GetParam().code;
    EXPECT_EQ(morvex::http::is_server_error(GetParam().code), GetParam().server) << GetParam().code;
}

// Each class is checked on both sides of its edges: 399/400 and 499/500 for client errors, 499/500
// and 599/600 for server errors, and 204 counts as neither.
INSTANTIATE_TEST_SUITE_P(Boundaries, StatusClasses,
                         ::testing::Values(ClassCase{399, false, false}, ClassCase{400, true, false},
                                           ClassCase{499, true, false}, ClassCase{500, false, true},
                                           ClassCase{599, false, true}, ClassCase{600, false, false},
                                           ClassCase{204, false, false}));

}  // namespace
