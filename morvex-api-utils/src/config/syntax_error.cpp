/*
 * Rebuilds the TOML reader's error descriptions from fixed wording only.
 * describe_toml_syntax_error passes the reader's own decoding failures through unchanged.
 * Otherwise it splits "Error while parsing <scope>: <reason>", keeps the scope only if it is
 * listed, and hands the reason to reword_reason. That function tries, in order, whole fixed
 * reasons, known "expected ..." phrases cut before ", saw", the prefix and suffix tables, and
 * finally the redefinition wording; every step emits text taken from these tables. Whatever is not
 * recognised is dropped, leaving only the scope or "invalid TOML".
 */
#include "config/syntax_error.hpp"

#include <algorithm>
#include <array>

namespace morvex::config {
namespace {

using namespace std::string_view_literals;

// Kept verbatim in the output when the scope after it is known.
constexpr std::string_view kParsingPrefix = "Error while parsing "sv;

// What the reader says it was parsing when it failed.
constexpr std::array kScopes = {
    "comment"sv,        "string"sv,        "unicode scalar sequence"sv,
    "literal string"sv, "boolean"sv,       "floating-point"sv,
    "hexadecimal floating-point"sv,        "binary integer"sv,
    "octal integer"sv,  "decimal integer"sv, "hexadecimal integer"sv,
    "date"sv,           "time"sv,          "date-time"sv,
    "date-time offset"sv, "value"sv,       "key"sv,
    "table header"sv,   "key-value pair"sv, "root table"sv,
    "array"sv,          "inline table"sv,
};

// Reasons that are fixed wording in full.
constexpr std::array kFixedReasons = {
    R"(vertical tabs '\v' and form-feeds '\f' are not legal line breaks in TOML)"sv,
    "control characters other than TAB (U+0009) are explicitly prohibited in comments"sv,
    "control characters other than TAB (U+0009) are explicitly prohibited"sv,
    "unescaped control characters other than TAB (U+0009) are explicitly prohibited"sv,
    "unicode surrogates (U+D800 to U+DFFF) are explicitly prohibited in comments"sv,
    "unicode surrogates (U+D800 - U+DFFF) are explicitly prohibited"sv,
    "unescaped unicode surrogates (U+D800 to U+DFFF) are explicitly prohibited"sv,
    "line-ending backslashes must be the last non-whitespace character on the line"sv,
    R"(escape sequence '\e' is not supported in TOML 1.0.0 and earlier)"sv,
    R"(escape sequence '\x' is not supported in TOML 1.0.0 and earlier)"sv,
    "values greater than U+10FFFF are invalid"sv,
    "encountered end-of-file"sv,
    "underscores may only follow digits"sv,
    "underscores must be followed by digits"sv,
    "leading zeroes are prohibited"sv,
    "missing exponent"sv,
    "hexadecimal floating-point values are not supported in TOML 1.0.0 and earlier"sv,
    "unexpected control character"sv,
    "values may not begin with underscores"sv,
    "could not determine value type"sv,
    "multi-line strings are prohibited in keys"sv,
    "multi-line strings are prohibited in dotted keys"sv,
    "[[array-of-table]] brackets must be contiguous (i.e. [ [ this ] ] is prohibited)"sv,
    "tables with blank bare keys are explicitly prohibited"sv,
    "expected key-value pair, saw closing '}' (dangling comma)"sv,
    "expected value or closing ']', saw comma"sv,
    "expected key-value pair or closing '}', saw comma"sv,
};

// "expected <what>, saw <input>": <what> is kept when it is one of these;
// what was seen is the input itself and is always dropped.
constexpr std::array kExpectations = {
    "expected space or tab"sv,
    R"(expected '\n' after '\r')"sv,
    "expected hex digit"sv,
    "expected 'true'"sv,
    "expected 'false'"sv,
    "expected 'inf'"sv,
    "expected 'nan'"sv,
    "expected value-terminator"sv,
    "expected decimal digit"sv,
    "expected exponent decimal digit or sign"sv,
    "expected decimal digit or exponent"sv,
    "expected decimal digit or '.'"sv,
    "expected exponent digit"sv,
    "expected exponent digit or sign"sv,
    "expected expected digit or sign"sv,
    "expected '0'"sv,
    "expected 'x' or 'X'"sv,
    "expected 'b'"sv,
    "expected 'o'"sv,
    "expected 'x'"sv,
    "expected hexadecimal digit"sv,
    "expected hexadecimal digit or exponent"sv,
    "expected hexadecimal digit or '.'"sv,
    "expected digit"sv,
    "expected 4-digit year"sv,
    "expected 2-digit month"sv,
    "expected 2-digit day"sv,
    "expected 2-digit hour"sv,
    "expected 2-digit minute"sv,
    "expected 2-digit second"sv,
    "expected month between 1 and 12 (inclusive)"sv,
    "expected day between 1 and 28 (inclusive)"sv,
    "expected day between 1 and 29 (inclusive)"sv,
    "expected day between 1 and 30 (inclusive)"sv,
    "expected day between 1 and 31 (inclusive)"sv,
    "expected hour between 0 and 23 (inclusive)"sv,
    "expected hour between 0 to 59 (inclusive)"sv,
    "expected minute between 0 and 59 (inclusive)"sv,
    "expected second between 0 and 59 (inclusive)"sv,
    "expected fractional digits"sv,
    "expected space, 'T' or 't'"sv,
    "expected '-'"sv,
    "expected ':'"sv,
    "expected '.'"sv,
    "expected '='"sv,
    "expected ']'"sv,
    "expected value"sv,
    "expected bare key starting character or string delimiter"sv,
    "expected a comment or whitespace"sv,
    "expected keys, tables, whitespace or comments"sv,
    "expected comma or closing ']'"sv,
    "expected comma or closing '}'"sv,
    "expected key or closing '}'"sv,
};

// Pairs a leading or trailing piece of the reader's text with the replacement emitted in its
// place.
struct Rewording {
    // Matched with starts_with or ends_with, never as a whole string.
    std::string_view reader_text;
    // The complete text returned; nothing of the matched reason is appended to it.
    std::string_view ours;
};

// Reasons that begin with fixed wording and go on with input or limits.
constexpr std::array kByPrefix = {
    Rewording{"unknown escape sequence"sv, "unknown escape sequence"sv},
    Rewording{"exceeds length limit of "sv, "exceeds length limit"sv},
    Rewording{"fragment exceeeds maximum length of "sv, "fragment exceeds maximum length"sv},
    Rewording{"numeric value too long to identify type"sv, "numeric value too long to identify type"sv},
    Rewording{"fractional component exceeds maximum precision"sv, "fractional component exceeds maximum precision"sv},
    Rewording{"exceeded maximum nested value depth"sv, "exceeded maximum nested value depth"sv},
    Rewording{"cannot insert '"sv, "cannot insert a key into an existing inline table"sv},
    Rewording{"an unspecified error occurred while trying to interpret '"sv, "could not interpret a value"sv},
};

// Reasons that begin with the input (a number literal) and end in fixed wording.
constexpr std::array kBySuffix = {
    Rewording{"' could not be interpreted as a value"sv, "could not interpret a value"sv},
    Rewording{"' is not representable in 64 bits"sv, "integer is not representable in 64 bits"sv},
};

// Failures of the reader's own UTF-8 decoding; they carry no parsing context.
constexpr std::array kReaderFailures = {
    "Encountered invalid utf-8 sequence"sv,
    "Encountered overlong utf-8 sequence"sv,
    "Encountered EOF during incomplete utf-8 code point sequence"sv,
    "Reading from the underlying stream failed - zero bytes read"sv,
    "An I/O error occurred while reading from the underlying stream"sv,
};

// Types that may follow "cannot redefine existing". A match also needs a space right after the
// type, so "date" never matches the start of "date-time".
constexpr std::array kNodeTypes = {
    "table"sv, "array"sv, "string"sv, "integer"sv, "floating-point"sv,
    "boolean"sv, "date-time"sv, "date"sv, "time"sv,
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view text) {
    // Whole-string equality, so a reason with extra text after a listed wording does not match.
    return std::find(list.begin(), list.end(), text) != list.end();
}

// "cannot redefine existing <type> ['<key>'] [as table|as array-of-tables|
// as dotted key-value pair]": the key is input, the rest is fixed.
std::string reword_redefinition(std::string_view reason) {
    constexpr std::string_view prefix = "cannot redefine existing "sv;
    // Anything else is not a redefinition; the empty string means no usable reason to the caller.
    if (!reason.starts_with(prefix)) return {};
    std::string_view rest = reason.substr(prefix.size());
    for (std::string_view type : kNodeTypes) {
        // Skips a type that is only a prefix of a longer word, or that is the whole remainder.
        if (!rest.starts_with(type) || rest.size() == type.size() || rest[type.size()] != ' ') continue;
        std::string ours = "cannot redefine existing " + std::string(type);
        std::string_view after = rest.substr(type.size());
        // The quoted key is never copied; only the shape around it is checked. For example, "table
        // 'token' as array-of-tables" becomes "cannot redefine existing table as array-of-tables".
        if (after == " as dotted key-value pair"sv) {
            ours += " as dotted key-value pair";
        } else if (after.starts_with(" '"sv) && after.ends_with("' as array-of-tables"sv)) {
            ours += " as array-of-tables";
        } else if (after.starts_with(" '"sv) && after.ends_with("' as table"sv)) {
            ours += " as table";
        }
        // With none of the three known endings, the result stops at the type.
        return ours;
    }
    return {};
}

// Tries the tables in a fixed order and returns the first rewording, or an empty string when
// nothing is recognised.
std::string reword_reason(std::string_view reason) {
    while (reason.starts_with(' ')) reason.remove_prefix(1);
    // Fixed reasons are checked before the "expected " branch because some of them start with
    // "expected". Otherwise "expected value or closing ']', saw comma" would be cut to "expected
    // value or closing ']'", which is not listed, and be lost.
    if (contains(kFixedReasons, reason)) return std::string(reason);
    if (reason.starts_with("expected "sv)) {
        // Without ", saw ", find gives npos and the whole reason is the expectation. Example:
        // "expected '=', saw 'x'" is cut to "expected '='", which is listed and returned.
        std::string_view expectation = reason.substr(0, reason.find(", saw "sv));
        if (contains(kExpectations, expectation)) return std::string(expectation);
        // An unknown expectation ends the search here; the later tables are not tried.
        return {};
    }
    for (const Rewording& r : kByPrefix) {
        // Only the fixed wording is returned, so limits, escapes and key names after the prefix
        // are left out.
        if (reason.starts_with(r.reader_text)) return std::string(r.ours);
    }
    // Suffix forms start with the quoted literal; requiring the quote keeps other reasons out of
    // this branch.
    if (reason.starts_with('\'')) {
        for (const Rewording& r : kBySuffix) {
            if (reason.ends_with(r.reader_text)) return std::string(r.ours);
        }
    }
    // Last resort; it too returns empty when nothing matches.
    return reword_redefinition(reason);
}

}  // namespace

// Example: "Error while parsing string: expected hex digit, saw 'g'" becomes "Error while parsing
// string: expected hex digit".
std::string describe_toml_syntax_error(std::string_view description) {
    // These decoding failures have no scope and quote no input, so they pass through whole.
    if (contains(kReaderFailures, description)) return std::string(description);
    // Any other shape is reduced to the generic phrase.
    if (!description.starts_with(kParsingPrefix)) return "invalid TOML";

    std::string_view rest = description.substr(kParsingPrefix.size());
    std::size_t scope_end = rest.find(": "sv);
    // With no ": ", scope_end is npos and the scope is the whole remainder.
    std::string_view scope = rest.substr(0, scope_end);
    // An unknown scope becomes "invalid TOML", but a recognised reason is still appended to it.
    std::string text = contains(kScopes, scope) ? std::string(kParsingPrefix) + std::string(scope) : "invalid TOML";
    if (scope_end == std::string_view::npos) return text;

    // The + 2 skips the ": " separator.
    std::string reason = reword_reason(rest.substr(scope_end + 2));
    // An empty rewording means the reason was not recognised, and it is left out entirely.
    if (!reason.empty()) {
        text += ": ";
        text += reason;
    }
    return text;
}

}  // namespace morvex::config
