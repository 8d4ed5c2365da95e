// Passing over a value that nobody wants (an unknown member). Its form is
// still checked, but texts are not decoded or UTF-8 checked, numbers are not
// converted, and nesting is not limited: the scan keeps its own stack of open
// brackets instead of recursing.
#include "json/messages.hpp"
#include "json/scan.hpp"
#include "morvex/json/reader.hpp"

namespace morvex::json {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

bool Reader::skip_value() {
    const std::size_t base = skip_frames_.size();
    for (;;) {
        // A value is expected here.
        const int c = peek_token();
        bool opened = false;
        switch (c) {
            case -1: return fail_peeked(msg::kEofValue);
            case 'n':
                ++pos_;
                if (!expect_literal("ull")) return false;
                break;
            case 't':
                ++pos_;
                if (!expect_literal("rue")) return false;
                break;
            case 'f':
                ++pos_;
                if (!expect_literal("alse")) return false;
                break;
            case '"':
                ++pos_;
                if (!skip_string()) return false;
                break;
            case '[':
            case '{':
                skip_frames_.push_back(static_cast<char>(c));
                ++pos_;
                opened = true;
                break;
            default:
                if (c == '-' || is_digit(static_cast<char>(c))) {
                    if (!skip_number()) return false;
                    break;
                }
                return fail_peeked(msg::kExpectedValue);
        }

        // Close what ends here, up to the next element or member.
        bool after_value = !opened;
        for (;;) {
            if (skip_frames_.size() == base) return true;
            const char frame = skip_frames_.back();
            const int next = peek_token();
            if (next < 0) return fail_peeked(frame == '[' ? msg::kEofList : msg::kEofObject);
            if (next == ',' && after_value) {
                ++pos_;
                break;
            }
            if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
                ++pos_;
                skip_frames_.pop_back();
                after_value = true;
                continue;
            }
            if (after_value) {
                return fail_peeked(frame == '[' ? msg::kExpectedListCommaOrEnd : msg::kExpectedObjectCommaOrEnd);
            }
            break;  // the first element or member of a fresh bracket
        }

        if (skip_frames_.back() == '{') {
            const int quote = peek_token();
            if (quote < 0) return fail_peeked(msg::kEofObject);
            if (quote != '"') return fail_peeked(msg::kKeyMustBeString);
            ++pos_;
            if (!skip_string()) return false;
            const int colon = peek_token();
            if (colon < 0) return fail_peeked(msg::kEofObject);
            if (colon != ':') return fail_peeked(msg::kExpectedColon);
            ++pos_;
        }
    }
}

bool Reader::skip_number() {
    if (data_[pos_] == '-') ++pos_;
    const char first = pos_ < size_ ? data_[pos_++] : '\0';
    if (first == '0') {
        if (pos_ < size_ && is_digit(data_[pos_])) return fail_peeked(msg::kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
        while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
    } else {
        return fail_here(msg::kInvalidNumber);
    }
    if (pos_ < size_ && data_[pos_] == '.') {
        ++pos_;
        const std::size_t fraction_start = pos_;
        while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
        if (pos_ == fraction_start) return fail_peeked(msg::kInvalidNumber);
    }
    if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
        const char exponent_first = pos_ < size_ ? data_[pos_++] : '\0';
        if (!is_digit(exponent_first)) return fail_here(msg::kInvalidNumber);
        while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
    }
    return true;
}

bool Reader::skip_string() {
    bool non_ascii = false;  // not checked in skipped texts
    for (;;) {
        pos_ = detail::scan_string(data_, size_, pos_, non_ascii);
        if (pos_ >= size_) return fail_here(msg::kEofString);
        const char c = data_[pos_++];
        if (c == '"') return true;
        if (c != '\\') return fail_here(msg::kControlCharacter);
        if (!skip_escape()) return false;
    }
}

bool Reader::skip_escape() {
    if (pos_ >= size_) return fail_here(msg::kEofString);
    switch (data_[pos_++]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': return true;
        case 'u': {
            std::uint16_t unit = 0;  // any four hex digits; surrogates need no partner here
            return decode_hex4(unit);
        }
        default: return fail_here(msg::kInvalidEscape);
    }
}

}  // namespace morvex::json
