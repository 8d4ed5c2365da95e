// The reader's failure bookkeeping and its structural reads: arrays, objects,
// typed scalars and enumerations.
#include "morvex/json/reader.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "json/messages.hpp"
#include "morvex/json/escape.hpp"
#include "morvex/json/number_format.hpp"
#include "text/ascii.hpp"

namespace morvex::json {

namespace {

// Marks an error recorded without an offset. fix_position later swaps it for the read position,
// and error() clamps any offset to the input size, so the marker never indexes the input.
constexpr std::size_t kNoPosition = std::numeric_limits<std::size_t>::max();

using ascii::is_digit;

// Type errors say which kind of number the input held, for example "integer `5`" or "floating
// point `...`", each with the number as format_number writes it.
std::string describe_number(const Number& number) {
    return number.is_integer() ? fmt::format("integer `{}`", format_number(number))
                               : fmt::format("floating point `{}`", format_number(number));
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string describe_variants(std::span<const std::string_view> listed) {
    // An empty list still gives readable text after "expected", so the unknown-variant message
    // stays a sentence.
    if (listed.empty()) return "there are no variants";
    if (listed.size() == 1) return fmt::format("`{}`", listed[0]);
    if (listed.size() == 2) return fmt::format("`{}` or `{}`", listed[0], listed[1]);
    // Three or more names have no "or": a, b and c give "one of `a`, `b`, `c`".
    std::string out = "one of ";
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (i > 0) out += ", ";
        fmt::format_to(std::back_inserter(out), "`{}`", listed[i]);
    }
    return out;
}

}  // namespace

std::string ReadError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

// Without a ShapeMemory of its own, the reader learns shapes into its own store. The builder path
// compares this store's address with the builder's before passing on a shape id.
Reader::Reader(std::string_view input, Input mode) noexcept
    : data_(input.data()), size_(input.size()), mode_(mode), shapes_(own_shapes_) {}

Reader::Reader(std::string_view input, Input mode, ShapeMemory& shapes) noexcept
    : data_(input.data()), size_(input.size()), mode_(mode), shapes_(shapes) {}

ReadError Reader::error() const {
    ReadError error;
    error.message = error_message_;
    // An offset still at kNoPosition clamps to the end of the input.
    error.offset = std::min(error_offset_, size_);
    // Line: 1 + the line feeds before the offset. Column: the characters
    // (bytes that are not UTF-8 continuation bytes) since the last line feed.
    const char* begin = data_;
    const char* at = data_ + error.offset;
    const char* line_start = begin;
    error.line = 1;
    for (const char* p = begin; p < at; ++p) {
        if (*p == '\n') {
            ++error.line;
            line_start = p + 1;
        }
    }
    // One per character: the two bytes of "é" add one to the column, because the second byte
    // matches 10xxxxxx and is skipped.
    for (const char* p = line_start; p < at; ++p) {
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++error.column;
    }
    return error;
}

bool Reader::fail_at(std::string_view message, std::size_t offset) {
    // Only the first failure is kept. Later failures, such as those raised while callers unwind,
    // leave the message and offset alone. It returns false, so callers can write `return
    // fail_at(...)`.
    if (!failed_) {
        failed_ = true;
        error_message_.assign(message);
        error_offset_ = offset;
    }
    return false;
}

// This is for failures whose position is not known yet. The offset stays at kNoPosition until
// fix_position fills it in.
void Reader::fail_unpositioned(std::string message) {
    if (!failed_) {
        failed_ = true;
        error_message_ = std::move(message);
        error_offset_ = kNoPosition;
    }
}

void Reader::fix_position() noexcept {
    // A failure that already has an offset keeps it. Only an unpositioned one takes the current
    // read position.
    if (failed_ && error_offset_ == kNoPosition) error_offset_ = pos_;
}

bool Reader::finish() {
    // Any token after the top-level value is an error. A negative peek means the input is
    // exhausted.
    if (peek_token() >= 0) return fail_peeked(msg::kTrailingCharacters);
    return true;
}

bool Reader::enter() {
    // The depth budget is spent before the bracket is consumed, so a too-deep input fails pointing
    // at that bracket.
    if (--remaining_depth_ == 0) return fail_peeked(msg::kRecursionLimit);
    ++pos_;
    return true;
}

bool Reader::expect_literal(std::string_view rest) {
    // The fast path compares the whole rest at once. The byte walk only finds where the match
    // breaks. "nul" at the end fails with kEofValue, while "nulx" fails just after the x, because
    // pos_ is advanced before the compare.
    if (size_ - pos_ >= rest.size() && std::string_view(data_ + pos_, rest.size()) == rest) {
        pos_ += rest.size();
        return true;
    }
    for (char expected : rest) {
        if (pos_ >= size_) return fail_here(msg::kEofValue);
        if (data_[pos_++] != expected) return fail_here(msg::kExpectedIdent);
    }
    return true;
}

// Consumes the token at the read position to describe it, then fails with
// "invalid type" at the end of the token (or just before a bracket).
void Reader::invalid_type(Expected expected) {
    std::string found;
    // The token is read so the error offset falls after it. For '[' and '{' nothing is consumed,
    // so the error points before the bracket.
    const int c = peek_token();
    switch (c) {
        case 'n':
            ++pos_;
            // If the literal itself is malformed, fail_at has already kept that error, and the
            // invalid-type message is not recorded.
            if (!expect_literal("ull")) return;
            found = "null";
            break;
        case 't':
            ++pos_;
            if (!expect_literal("rue")) return;
            found = "boolean `true`";
            break;
        case 'f':
            ++pos_;
            if (!expect_literal("alse")) return;
            found = "boolean `false`";
            break;
        case '"': {
            ++pos_;
            std::string_view text;
            if (!parse_string(text)) return;
            found = "string " + debug_quoted(text);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (c == '-' || is_digit(c)) {
                Number number;
                if (!parse_number(number)) return;
                found = describe_number(number);
                break;
            }
            // A byte that cannot start any value gets kExpectedValue instead of an invalid-type
            // message.
            fail_peeked(msg::kExpectedValue);
            return;
    }
    fail_here(fmt::format("invalid type: {}, expected {}{}", found, expected.text, expected.name));
}

bool Reader::read_string(std::string_view& out, Expected expected) {
    const int c = peek_token();
    if (c == '"') {
        ++pos_;
        return parse_string(out);
    }
    if (c < 0) return fail_peeked(msg::kEofValue);
    invalid_type(expected);
    return false;
}

bool Reader::read_string(std::string& out) {
    std::string_view text;
    // The view may point into scratch_, and the next escaped string overwrites it, so the text is
    // copied now.
    if (!read_string(text)) return false;
    out.assign(text);
    return true;
}

bool Reader::read_bool(bool& out) {
    const int c = peek_token();
    if (c == 't') {
        ++pos_;
        out = true;
        return expect_literal("rue");
    }
    if (c == 'f') {
        ++pos_;
        out = false;
        return expect_literal("alse");
    }
    if (c < 0) return fail_peeked(msg::kEofValue);
    invalid_type({"a boolean"});
    return false;
}

bool Reader::read_i64(std::int64_t& out) {
    const int c = peek_token();
    if (c < 0) return fail_peeked(msg::kEofValue);
    if (c != '-' && !is_digit(c)) {
        invalid_type({"i64"});
        return false;
    }
    Number number;
    if (!parse_number(number)) return false;
    // "-0" comes back from parse_number as F64 (-0.0), so it fails here as floating point.
    // 9223372036854775808 comes back as U64 above the i64 maximum and fails as an invalid value.
    switch (number.repr()) {
        case Number::Repr::U64:
            if (number.u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return fail_here(fmt::format("invalid value: integer `{}`, expected i64", number.u64()));
            }
            out = static_cast<std::int64_t>(number.u64());
            return true;
        case Number::Repr::I64: out = number.i64(); return true;
        case Number::Repr::F64: break;
    }
    return fail_here(fmt::format("invalid type: {}, expected i64", describe_number(number)));
}

// Three outcomes: 0 means no 'n' (nothing consumed), 1 means null was read, and -1 means it began
// with 'n' but was malformed.
int Reader::read_null() {
    if (peek_token() != 'n') return 0;
    ++pos_;
    return expect_literal("ull") ? 1 : -1;
}

// The caller chooses which brackets it accepts. enter() consumes the bracket and counts depth, so
// body readers start just inside.
Reader::Opened Reader::open(bool array_allowed, bool object_allowed, Expected expected) {
    const int c = peek_token();
    if ((c == '[' && array_allowed) || (c == '{' && object_allowed)) {
        if (!enter()) return Opened::Failed;
        return c == '[' ? Opened::Array : Opened::Object;
    }
    if (c < 0) {
        fail_peeked(msg::kEofValue);
    } else {
        invalid_type(expected);
    }
    return Opened::Failed;
}

// It returns 1 before each element, 0 at ']' (left for close_array) and negative on error. For
// "[1,]" the peek after the comma sees ']' and reports a trailing comma.
int Reader::next_element(bool& first) {
    int c = peek_token();
    if (c == ']') return 0;
    if (c < 0) return fail_peeked_int(msg::kEofList);
    if (first) {
        first = false;
        return 1;
    }
    if (c != ',') return fail_peeked_int(msg::kExpectedListCommaOrEnd);
    ++pos_;
    c = peek_token();
    if (c == ']') return fail_peeked_int(msg::kTrailingComma);
    if (c < 0) return fail_peeked_int(msg::kEofValue);
    return 1;
}

// When called before the array is used up, "[1,2" with one element read fails at the comma as
// trailing characters. If a ']' follows the comma, it fails as a trailing comma.
bool Reader::close_array() {
    const int c = peek_token();
    if (c == ']') {
        ++pos_;
        leave();
        return true;
    }
    if (c < 0) return fail_peeked(msg::kEofList);
    if (c == ',') {
        ++pos_;
        return fail_peeked(peek_token() == ']' ? msg::kTrailingComma : msg::kTrailingCharacters);
    }
    return fail_peeked(msg::kTrailingCharacters);
}

// On 1 the position is still at the key's opening quote, which read_key skips.
int Reader::next_key(bool& first) {
    int c = peek_token();
    if (c == '}') return 0;
    if (c < 0) return fail_peeked_int(msg::kEofObject);
    if (first) {
        first = false;
    } else {
        if (c != ',') return fail_peeked_int(msg::kExpectedObjectCommaOrEnd);
        ++pos_;
        c = peek_token();
    }
    if (c == '"') return 1;
    if (c == '}') return fail_peeked_int(msg::kTrailingComma);
    if (c < 0) return fail_peeked_int(msg::kEofValue);
    return fail_peeked_int(msg::kKeyMustBeString);
}

// The common forms inline; anything else goes to next_key and read_colon
// from the same position for their exact errors.
int Reader::next_member_key(bool& first, std::string_view& key) {
    int c = peek_token();
    if (c == '}') return 0;
    if (first) {
        if (c != '"') {
            next_key(first);
            return -1;
        }
        first = false;
    } else {
        const std::size_t comma = pos_;
        if (c == ',') {
            ++pos_;
            c = peek_token();
        } else {
            // Forces the slow path. With pos_ back at the token, next_key reports the missing
            // comma.
            c = -1;
        }
        if (c != '"') {
            pos_ = comma;
            next_key(first);
            return -1;
        }
    }
    ++pos_;
    if (!parse_string(key)) return -1;
    if (peek_token() != ':') {
        read_colon();
        return -1;
    }
    ++pos_;
    return 1;
}

bool Reader::read_key(std::string_view& key) {
    ++pos_;  // the opening quote, seen by next_key
    return parse_string(key);
}

// At the end of input the message is about an unfinished object, not a missing colon.
bool Reader::read_colon() {
    const int c = peek_token();
    if (c == ':') {
        ++pos_;
        return true;
    }
    return fail_peeked(c < 0 ? msg::kEofObject : msg::kExpectedColon);
}

bool Reader::close_object() {
    const int c = peek_token();
    if (c == '}') {
        ++pos_;
        leave();
        return true;
    }
    if (c < 0) return fail_peeked(msg::kEofObject);
    return fail_peeked(c == ',' ? msg::kTrailingComma : msg::kTrailingCharacters);
}

// A linear search over the spellings. The error message lists `listed`, not the spellings
// searched.
bool Reader::read_enum_name(std::string_view name, std::span<const EnumSpelling> spellings,
                            std::span<const std::string_view> listed, int& variant) {
    for (const EnumSpelling& spelling : spellings) {
        if (spelling.text == name) {
            variant = spelling.variant;
            return true;
        }
    }
    return fail_here(fmt::format("unknown variant `{}`, expected {}", name, describe_variants(listed)));
}

bool Reader::read_enum(std::span<const EnumSpelling> spellings, std::span<const std::string_view> listed,
                       int& variant) {
    const int c = peek_token();
    if (c < 0) return fail_peeked(msg::kEofValue);
    if (c == '"') {
        ++pos_;
        std::string_view name;
        return parse_string(name) && read_enum_name(name, spellings, listed, variant);
    }
    // Only a string, or an object of the form {"name": null}, names a variant.
    if (c != '{') return fail_peeked(msg::kExpectedValue);

    // {"spelling": null}
    if (!enter()) return false;
    // A non-string key gets an invalid-type error naming a variant identifier.
    std::string_view name;
    if (!read_string(name, {"variant identifier"})) return false;
    if (!read_enum_name(name, spellings, listed, variant)) return false;
    if (!read_colon()) return false;
    // The variant must carry null. Any other value fails as an invalid type, expected unit.
    const int unit = peek_token();
    if (unit < 0) return fail_peeked(msg::kEofValue);
    if (unit != 'n') {
        invalid_type({"unit"});
        return false;
    }
    ++pos_;
    if (!expect_literal("ull")) return false;
    // Depth is restored before the closing brace is checked. A second member or any other token
    // fails with kExpectedValue.
    leave();
    const int end = peek_token();
    if (end == '}') {
        ++pos_;
        return true;
    }
    return fail_here(end < 0 ? msg::kEofObject : msg::kExpectedValue);
}

}  // namespace morvex::json
