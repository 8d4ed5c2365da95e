// The response head as curl hands it over, line by line: its status, where
// the final header section ends, and lines no valid response carries.
// curl versions differ in what they let through and in how they word what
// they refuse, so the verdict on a cut or damaged head is taken here.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvex::http {

enum class HeadLine {
    Status,        // "HTTP/1.1 200 OK": an interim or the final section begins
    Field,         // "Name: value"
    Continuation,  // a folded line that continues the field before it
    End,           // the empty line that ends a section
    Trailer,       // a line after the final section: a chunked body's trailer
    Invalid,       // the response cannot be valid; the transfer should stop
};

class ResponseHead {
public:
    // One line, its line ending included.
    HeadLine take(std::string_view line);

    long status() const noexcept { return status_; }
    // The name and trimmed value of the last Field line; they point into it.
    std::string_view field_name() const noexcept { return field_name_; }
    std::string_view field_value() const noexcept { return field_value_; }
    // The Content-Length of the current section, once given.
    std::optional<std::uint64_t> content_length() const noexcept { return content_length_; }
    // The final section (not a 1xx interim one) has ended.
    bool complete() const noexcept { return complete_; }

    // Our cause when the transfer ended with the head cut short or damaged,
    // given curl's outcome and whether the request went out; nothing when the
    // head was whole or the failure lies elsewhere.
    std::optional<std::string_view> fault(CURLcode code, bool request_sent) const;

private:
    HeadLine take_status(std::string_view line);
    HeadLine take_field(std::string_view line);
    bool agrees_with_length(std::string_view value);

    enum class Damage { None, StatusLine, Header };

    long status_ = 0;
    bool started_ = false;     // a status line arrived
    bool in_section_ = false;  // between a status line and its empty line
    bool has_field_ = false;   // the current section holds a field to continue
    bool complete_ = false;
    Damage damage_ = Damage::None;
    std::optional<std::uint64_t> content_length_;
    std::string_view field_name_;
    std::string_view field_value_;
};

}  // namespace morvex::http
