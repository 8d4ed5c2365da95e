/*
 * Checks how morvex::Error renders a message with its causes: a single cause is indented four
 * spaces without a number, several causes are numbered, and a multiline cause continues under its
 * own text. A stack backtrace is appended only when MORVEX_BACKTRACE is "1", and from_errno builds
 * an OS error from an errno value.
 */
#include "morvex/error.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct RenderCase {
    const char* name;
    std::vector<std::string> causes;
    std::string expected;
};

class ErrorRendering : public ::testing::TestWithParam<RenderCase> {};

TEST_P(ErrorRendering, MatchesLayout) {
    ::unsetenv("MORVEX_BACKTRACE");
    const RenderCase& c = GetParam();
    EXPECT_EQ(morvex::Error("outer", c.causes).render(), c.expected);
}

std::vector<std::string> eleven_causes() {
    std::vector<std::string> causes;
    for (int i = 0; i < 11; ++i) causes.push_back("c" + std::to_string(i));
    return causes;
}

std::string eleven_rendered() {
    std::string out = "outer\n\nCaused by:";
    for (int i = 0; i < 11; ++i) {
        std::string index = std::to_string(i);
        // Indices are right-aligned in a five-wide column: "3" gets four spaces ("    3: c3") and
        // "10" gets three ("   10: c10").
        out += "\n" + std::string(5 - index.size(), ' ') + index + ": c" + index;
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ErrorRendering,
    ::testing::Values(
        RenderCase{"none", {}, "outer"},
        RenderCase{"one", {"middle"}, "outer\n\nCaused by:\n    middle"},
        RenderCase{"two", {"middle", "inner"}, "outer\n\nCaused by:\n    0: middle\n    1: inner"},
        RenderCase{"one_multiline", {"a\n\nb"}, "outer\n\nCaused by:\n    a\n    \n    b"},
        RenderCase{"numbered_multiline", {"x", "a\nb"}, "outer\n\nCaused by:\n    0: x\n    1: a\n       b"},
        RenderCase{"eleven", eleven_causes(), eleven_rendered()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorBacktrace, CapturedOnlyWhenSwitchedOn) {
    ::setenv("MORVEX_BACKTRACE", "1", 1);
    std::string with = morvex::Error("outer", {"inner"}).render();
    ::setenv("MORVEX_BACKTRACE", "0", 1);
    std::string without = morvex::Error("outer", {"inner"}).render();
    ::unsetenv("MORVEX_BACKTRACE");
    EXPECT_EQ(without, "outer\n\nCaused by:\n    inner");
    ASSERT_NE(with.find("\n\nStack backtrace:\n"), std::string::npos);
    // rfind from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(with.rfind("outer\n\nCaused by:\n    inner\n\nStack backtrace:\n", 0), 0u);
    // The backtrace must not leave a trailing newline.
    EXPECT_NE(with.back(), '\n');
}

TEST(ErrorErrno, DescribesLikeTheOperatingSystem) {
    morvex::Error error = morvex::Error::from_errno(24);
    EXPECT_EQ(error.message(), "Too many open files (os error 24)");
    EXPECT_EQ(error.kind(), morvex::ErrorKind::Os);
    EXPECT_EQ(error.os_errno(), 24);
}

}  // namespace
