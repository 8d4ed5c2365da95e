// Response text: body bytes decoded by the charset of their content-type,
// the way browsers decode them, into valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::http {

enum class TextEncoding { Utf8, Windows1252, Utf16Le, Utf16Be };

// The encoding a charset label names ("UTF-8", "latin1", "utf-16be", ...),
// ignoring case and surrounding whitespace; none for labels not supported.
// us-ascii and iso-8859-1 name windows-1252, as they do in browsers, and
// "utf-16" names UTF-16LE.
std::optional<TextEncoding> encoding_for_label(std::string_view label) noexcept;

// The value of the "charset" parameter of a content-type header value,
// unquoted; none when there is none.
std::optional<std::string> charset_parameter(std::string_view content_type);

// Decodes a body to valid UTF-8. A byte order mark (UTF-8, UTF-16LE or
// UTF-16BE) decides first and is dropped; otherwise the content-type's
// charset does, and UTF-8 serves when it is absent or not supported. Each
// invalid sequence becomes U+FFFD (one per maximal invalid subpart).
std::string decode_body_text(std::string_view bytes, std::string_view content_type_header);

// Whether decode_body_text leaves a body that starts with `start` (at least
// its first three bytes) as it is up to its first invalid UTF-8 sequence:
// no byte order mark, and a content-type naming UTF-8 or no known charset.
bool keeps_utf8_as_is(std::string_view start, std::string_view content_type_header);

// The same, reusing the buffer when the body is already the text it decodes
// to (valid UTF-8, or plain ASCII under a single-byte charset).
std::string decode_body_text(std::string&& bytes, std::string_view content_type_header);

}  // namespace morvex::http
