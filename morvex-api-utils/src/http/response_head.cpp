/*
 * Classifies each head line curl passes on and keeps the state needed afterwards. A status line
 * opens a section, the blank line closes it, and only the close of a non-interim section marks the
 * head complete; from then on every line counts as trailer. The first invalid status or field line
 * records damage and returns Invalid, and fault later turns that state and curl's result code into
 * one of the three messages.
 */
#include "http/response_head.hpp"

#include <charconv>

#include "text/ascii.hpp"

namespace morvex::http {
namespace {

// Line endings are trimmed too, since each line arrives with its CR LF.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// 101 ends the head like a final status: curl hands over what follows as the body.
bool is_interim(long status) { return status >= 100 && status <= 199 && status != 101; }

constexpr std::string_view cut_text = "connection closed before the response was complete";
constexpr std::string_view status_line_text = "invalid HTTP status line in the response";
constexpr std::string_view header_text = "invalid HTTP header in the response";

}  // namespace

// The complete_ check comes first so trailer lines are never parsed as fields.
HeadLine ResponseHead::take(std::string_view line) {
    if (complete_) return HeadLine::Trailer;
    if (line.starts_with("HTTP/")) return take_status(line);
    // A blank line outside a section, such as a second one, ends nothing.
    if (trim(line).empty()) {
        if (in_section_ && !is_interim(status_)) complete_ = true;
        in_section_ = false;
        return HeadLine::End;
    }
    // line.front() is reached only when the trimmed line is non-empty; a folded line with no field
    // before it goes on to take_field and fails there.
    if ((line.front() == ' ' || line.front() == '\t') && has_field_) return HeadLine::Continuation;
    return take_field(line);
}

// "HTTP/" version, one space, three digits from 100 to 999, then a reason or nothing.
HeadLine ResponseHead::take_status(std::string_view line) {
    // For "HTTP/1.1 200 OK\r\n", space is 8, code is "200" and rest[12] is ' '; "HTTP/1.1 200"
    // passes because its size is exactly 12, "HTTP/1.1 2000" fails on rest[12].
    std::string_view rest = trim(line);
    std::size_t space = rest.find(' ');
    std::string_view code = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1, 3);
    bool valid = code.size() == 3 && code[0] >= '1' && code[0] <= '9' && ascii::is_digit(code[1]) &&
                 ascii::is_digit(code[2]) && (rest.size() == space + 4 || rest[space + 4] == ' ');
    if (!valid) {
        damage_ = Damage::StatusLine;
        return HeadLine::Invalid;
    }
    // Each status line resets the field and length state, so values from an interim section do not
    // carry into the final one.
    status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    started_ = true;
    in_section_ = true;
    has_field_ = false;
    content_length_.reset();
    return HeadLine::Status;
}

HeadLine ResponseHead::take_field(std::string_view line) {
    // The name is taken as it stands; only a missing colon makes a field invalid.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        damage_ = Damage::Header;
        return HeadLine::Invalid;
    }
    field_name_ = line.substr(0, colon);
    field_value_ = trim(line.substr(colon + 1));
    has_field_ = true;
    if (ascii::equals_ignoring_case(field_name_, "content-length") && !agrees_with_length(field_value_)) {
        damage_ = Damage::Header;
        return HeadLine::Invalid;
    }
    return HeadLine::Field;
}

// A length is digits; a list of them, or the header repeated, must say the
// same number every time: which of two lengths is right cannot be known.
bool ResponseHead::agrees_with_length(std::string_view value) {
    // "5, 5" passes and sets 5; "5, 6", "5," and "+5" fail, as does a number too large for 64
    // bits; content_length_ carries the check across repeated headers within a section.
    while (true) {
        std::size_t comma = value.find(',');
        std::string_view item = trim(value.substr(0, comma));
        if (item.empty()) return false;
        for (char c : item) {
            if (!ascii::is_digit(c)) return false;
        }
        std::uint64_t length = 0;
        auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), length);
        if (error != std::errc()) return false;
        if (content_length_ && *content_length_ != length) return false;
        content_length_ = length;
        if (comma == std::string_view::npos) return true;
        value.remove_prefix(comma + 1);
    }
}

// The order matters: a complete head is never faulted, and recorded damage wins over curl's code.
std::optional<std::string_view> ResponseHead::fault(CURLcode code, bool request_sent) const {
    if (complete_) return std::nullopt;
    if (damage_ == Damage::StatusLine) return status_line_text;
    if (damage_ == Damage::Header) return header_text;
    if (!request_sent) return std::nullopt;
    // What curl refused before handing it over.
    if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_WEIRD_SERVER_REPLY) {
        // in_section_ tells whether curl refused a header line or the status line itself.
        return in_section_ ? header_text : status_line_text;
    }
    bool ended = code == CURLE_OK || code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE ||
                 code == CURLE_RECV_ERROR;
    // Only a head that began and then ended with one of these codes counts as cut; other codes are
    // left to the caller's own wording.
    if (started_ && ended) return cut_text;
    return std::nullopt;
}

}  // namespace morvex::http
