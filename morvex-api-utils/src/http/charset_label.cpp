// Charset labels and the content-type parameter that carries them.
#include <array>
#include <utility>

#include "morvex/http/charset.hpp"

namespace morvex::http {
namespace {

using Label = std::pair<std::string_view, TextEncoding>;

// Labels are stored in lower case because equals_ignoring_case lowers only the input. The first
// match in this order wins. Latin-1 and ASCII labels decode as windows-1252, and a plain "utf-16"
// is taken as little-endian.
constexpr std::array labels{
    Label{"utf-8", TextEncoding::Utf8},
    Label{"utf8", TextEncoding::Utf8},
    Label{"unicode-1-1-utf-8", TextEncoding::Utf8},
    Label{"unicode11utf8", TextEncoding::Utf8},
    Label{"unicode20utf8", TextEncoding::Utf8},
    Label{"x-unicode20utf8", TextEncoding::Utf8},
    Label{"iso-8859-1", TextEncoding::Windows1252},
    Label{"us-ascii", TextEncoding::Windows1252},
    Label{"latin1", TextEncoding::Windows1252},
    Label{"windows-1252", TextEncoding::Windows1252},
    Label{"ascii", TextEncoding::Windows1252},
    Label{"ansi_x3.4-1968", TextEncoding::Windows1252},
    Label{"cp1252", TextEncoding::Windows1252},
    Label{"cp819", TextEncoding::Windows1252},
    Label{"csisolatin1", TextEncoding::Windows1252},
    Label{"ibm819", TextEncoding::Windows1252},
    Label{"iso-ir-100", TextEncoding::Windows1252},
    Label{"iso8859-1", TextEncoding::Windows1252},
    Label{"iso88591", TextEncoding::Windows1252},
    Label{"iso_8859-1", TextEncoding::Windows1252},
    Label{"iso_8859-1:1987", TextEncoding::Windows1252},
    Label{"l1", TextEncoding::Windows1252},
    Label{"x-cp1252", TextEncoding::Windows1252},
    Label{"utf-16le", TextEncoding::Utf16Le},
    Label{"utf-16", TextEncoding::Utf16Le},
    Label{"csunicode", TextEncoding::Utf16Le},
    Label{"iso-10646-ucs-2", TextEncoding::Utf16Le},
    Label{"ucs-2", TextEncoding::Utf16Le},
    Label{"unicode", TextEncoding::Utf16Le},
    Label{"unicodefeff", TextEncoding::Utf16Le},
    Label{"utf-16be", TextEncoding::Utf16Be},
    Label{"unicodefffe", TextEncoding::Utf16Be},
};

// Labels may be padded with any of these five characters; header parameters only with space or
// tab.
bool is_label_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_header_space(char c) noexcept { return c == ' ' || c == '\t'; }
// Lowers only A to Z; bytes outside ASCII are left unchanged.
char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The second argument must already be lower case. Example: "UTF-8" against "utf-8" matches.
bool equals_ignoring_case(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i]) return false;
    }
    return true;
}

std::string_view trim_header_space(std::string_view text) noexcept {
    while (!text.empty() && is_header_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_header_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// Example: " Latin1\n" trims to "Latin1" and gives Windows1252. An empty or unlisted label gives
// nullopt.
std::optional<TextEncoding> encoding_for_label(std::string_view label) noexcept {
    while (!label.empty() && is_label_space(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_label_space(label.back())) label.remove_suffix(1);
    for (const auto& [name, encoding] : labels) {
        if (equals_ignoring_case(label, name)) return encoding;
    }
    return std::nullopt;
}

std::optional<std::string> charset_parameter(std::string_view content_type) {
    // Parameters follow the media type: ";" name "=" (token | quoted-string).
    std::size_t i = content_type.find(';');
    // find returns npos once no ';' is left, which ends the loop.
    while (i != std::string_view::npos && i < content_type.size()) {
        ++i;  // past the ';'
        const std::size_t name_end = content_type.find_first_of("=;", i);
        // A final parameter with no '=' cannot be charset, so the search stops.
        if (name_end == std::string_view::npos) break;
        const std::string_view name = trim_header_space(content_type.substr(i, name_end - i));
        // A parameter without a value, as in "; foo; charset=x", is skipped to the next ';'.
        if (content_type[name_end] == ';') {
            i = name_end;
            continue;
        }
        i = name_end + 1;
        while (i < content_type.size() && is_header_space(content_type[i])) ++i;

        std::string value;
        if (i < content_type.size() && content_type[i] == '"') {
            for (++i; i < content_type.size() && content_type[i] != '"'; ++i) {
                // A backslash makes the next character literal. An unclosed quote runs to the end
                // of the header.
                if (content_type[i] == '\\' && i + 1 < content_type.size()) ++i;
                value += content_type[i];
            }
            // Anything between the closing quote and the next ';' is ignored.
            i = content_type.find(';', i);
        } else {
            const std::size_t end = content_type.find(';', i);
            // Example: "text/html; charset=UTF-8 " gives "UTF-8"; "charset=" gives an empty
            // string.
            value = trim_header_space(content_type.substr(i, end == std::string_view::npos ? end : end - i));
            i = end;
        }
        // The name is compared without regard to case, and the first charset parameter wins.
        if (equals_ignoring_case(name, "charset")) return value;
    }
    return std::nullopt;
}

}  // namespace morvex::http
