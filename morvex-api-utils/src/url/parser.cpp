// The URL state machine. It walks the input byte by byte; a step that must
// look at the same byte again in another state moves the position back by one.
#include <string>

#include "url/percent.hpp"
#include "url/record.hpp"

namespace morvex::http::detail {
namespace {

// -1 lies outside the 0-255 range that at() returns for bytes, so it can never be mistaken for
// byte 0xFF.
constexpr int end_of_input = -1;

bool is_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }
char ascii_lower(int c) noexcept { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// Only a is lower-cased, so b must already be lower case, as it is in every call here.
bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

// "%2e" and "%2E" count as a single dot, as does a literal ".".
bool is_single_dot(std::string_view segment) noexcept {
    return segment == "." || equals_ignoring_case(segment, "%2e");
}

// Any mix of literal and escaped dots counts, such as ".%2E".
bool is_double_dot(std::string_view segment) noexcept {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
           equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

// "C:" or "C|"; normalised means the ':' form.
bool is_drive_letter(std::string_view text, bool normalised = false) noexcept {
    // "c|" counts only when normalised is false; "c:" always counts.
    return text.size() == 2 && is_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || (!normalised && text[1] == '|'));
}

// "C:", "C:/x" and "C:#f" start with a drive letter, but "C:x" does not, so "C:x" stays an
// ordinary segment.
bool starts_with_drive_letter(std::string_view text) noexcept {
    if (text.size() < 2 || !is_drive_letter(text.substr(0, 2))) return false;
    if (text.size() == 2) return true;
    const char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Leading and trailing C0 controls and spaces go, and so does every tab and
// line break inside: pasted URLs often carry them.
std::string clean_input(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    // " a\tb \n" first loses its outer space and line break, then its inner tab, giving "ab".
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// Parses one URL in one pass. It owns a cleaned copy of the input and reads the optional base only
// during run(), copying from it the parts a relative input inherits.
class RecordParser {
public:
    RecordParser(std::string_view input, const UrlRecord* base) : input_(clean_input(input)), base_(base) {}

    // The loop stops only after the step taken at pos_ == size(), so every run ends with an
    // end_of_input step. A state that reprocesses there moves pos_ back by one, so the next state
    // sees end_of_input too. The first failure any step reports ends the parse.
    std::expected<UrlRecord, UrlFailure> run() {
        for (;;) {
            const int c = at(pos_);
            if (auto failure = step(c)) return std::unexpected(*failure);
            if (pos_ >= size()) break;
            ++pos_;
        }
        return std::move(url_);
    }

private:
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };
    using Outcome = std::optional<UrlFailure>;
    // The outcome of a step that found no error.
    static constexpr Outcome proceed = std::nullopt;

    std::ptrdiff_t size() const noexcept { return static_cast<std::ptrdiff_t>(input_.size()); }
    // Bytes come back as 0-255; an index before the start or past the end gives end_of_input. The
    // index is -1 only briefly, after scheme() restarts the parse.
    int at(std::ptrdiff_t i) const noexcept {
        return i >= 0 && i < size() ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
                                    : end_of_input;
    }
    // The input after the current byte.
    std::string_view remaining() const noexcept {
        // remaining() excludes the current byte, while rest() includes it; both are empty past the
        // end.
        return pos_ + 1 >= size() ? std::string_view{}
                                  : std::string_view(input_).substr(static_cast<std::size_t>(pos_ + 1));
    }
    // The input from the current byte on.
    std::string_view rest() const noexcept {
        return pos_ >= size() ? std::string_view{} : std::string_view(input_).substr(static_cast<std::size_t>(pos_));
    }
    // run() then increments pos_ again, so the next state sees the same byte.
    void reprocess() noexcept { --pos_; }

    bool special() const noexcept { return special_; }
    // A backslash acts as a slash only for special schemes.
    bool is_slash(int c) const noexcept { return c == '/' || (special_ && c == '\\'); }
    bool ends_authority(int c) const noexcept { return c == end_of_input || is_slash(c) || c == '?' || c == '#'; }

    // Every change of scheme goes through here, so special_ always matches url_.scheme.
    void set_scheme(std::string scheme) {
        url_.scheme = std::move(scheme);
        special_ = is_special_scheme(url_.scheme);
    }

    // Drops the last segment: "/a/b" becomes "/a", "/a" becomes "", and an empty path stays empty.
    // A file path that is exactly "/C:" keeps its drive letter.
    void shorten_path() {
        std::string& path = url_.path;
        if (url_.scheme == "file" && path.size() == 3 && path[0] == '/' &&
            is_drive_letter(std::string_view(path).substr(1), true)) {
            return;
        }
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) path.erase(slash);
    }

    // Every segment is stored with its leading '/', so the path is the concatenation of its
    // segments.
    void append_segment(std::string_view segment) {
        url_.path += '/';
        url_.path += segment;
    }

    void start_query() {
        // Emplacing an empty string tells "?" with nothing after it apart from no query at all.
        url_.query.emplace();
        state_ = State::Query;
    }
    void start_fragment() {
        url_.fragment.emplace();
        state_ = State::Fragment;
    }

    Outcome step(int c) {
        switch (state_) {
            case State::SchemeStart: return scheme_start(c);
            case State::Scheme: return scheme(c);
            case State::NoScheme: return no_scheme(c);
            case State::SpecialRelativeOrAuthority: return special_relative_or_authority(c);
            case State::PathOrAuthority: return path_or_authority(c);
            case State::Relative: return relative(c);
            case State::RelativeSlash: return relative_slash(c);
            case State::SpecialAuthoritySlashes: return special_authority_slashes(c);
            case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes(c);
            case State::Authority: return authority(c);
            case State::Host: return host(c);
            case State::Port: return port(c);
            case State::File: return file(c);
            case State::FileSlash: return file_slash(c);
            case State::FileHost: return file_host(c);
            case State::PathStart: return path_start(c);
            case State::Path: return path(c);
            case State::OpaquePath: return opaque_path(c);
            case State::Query: return query(c);
            case State::Fragment: return fragment(c);
        }
        return proceed;
    }

    // A first byte that is not a letter means there is no scheme; that byte is read again as
    // relative input.
    Outcome scheme_start(int c) {
        if (is_alpha(c)) {
            buffer_ += ascii_lower(c);
            state_ = State::Scheme;
        } else {
            state_ = State::NoScheme;
            reprocess();
        }
        return proceed;
    }

    // Scheme bytes are lower-cased as they are collected, so "HTTP:" and "http:" read alike.
    Outcome scheme(int c) {
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer_ += ascii_lower(c);
            return proceed;
        }
        if (c != ':') {
            // Not a scheme after all: read the whole input as relative.
            buffer_.clear();
            state_ = State::NoScheme;
            // Even end_of_input lands here, so "abc" with no colon is relative. pos_ = -1 becomes
            // 0 after run() increments it, so NoScheme sees the whole input from its first byte.
            pos_ = -1;
            return proceed;
        }
        set_scheme(std::move(buffer_));
        buffer_.clear();
        if (url_.scheme == "file") {
            state_ = State::File;
        } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
            state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++pos_;
        } else {
            // Anything else after a non-special scheme, such as "mailto:x", is an opaque path.
            url_.opaque_path = true;
            state_ = State::OpaquePath;
        }
        return proceed;
    }

    Outcome no_scheme(int c) {
        if (base_ == nullptr) return UrlFailure::RelativeWithoutBase;
        // Against an opaque base only a fragment-only input works: "#f" against "mailto:a?q" keeps
        // the path and query and takes the new fragment.
        if (base_->opaque_path && c != '#') return UrlFailure::RelativeWithOpaqueBase;
        if (base_->opaque_path) {
            set_scheme(base_->scheme);
            url_.path = base_->path;
            url_.opaque_path = true;
            url_.query = base_->query;
            start_fragment();
        } else if (base_->scheme != "file") {
            state_ = State::Relative;
            reprocess();
        } else {
            state_ = State::File;
            reprocess();
        }
        return proceed;
    }

    Outcome special_relative_or_authority(int c) {
        // Two slashes lead to the authority; anything else is resolved against the base.
        if (c == '/' && remaining().starts_with('/')) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
            ++pos_;
        } else {
            state_ = State::Relative;
            reprocess();
        }
        return proceed;
    }

    Outcome path_or_authority(int c) {
        if (c == '/') {
            state_ = State::Authority;
        } else {
            state_ = State::Path;
            reprocess();
        }
        return proceed;
    }

    // Copies the base's userinfo, host and port.
    void copy_base_authority() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    Outcome relative(int c) {
        set_scheme(base_->scheme);
        if (is_slash(c)) {
            state_ = State::RelativeSlash;
            return proceed;
        }
        copy_base_authority();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != end_of_input) {
            url_.query.reset();
            shorten_path();
            state_ = State::Path;
            reprocess();
        }
        return proceed;
    }

    // "//h" starts a new authority, while "/p" keeps the base's authority with a new path; for
    // special schemes a backslash works as a slash.
    Outcome relative_slash(int c) {
        if (special() && (c == '/' || c == '\\')) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            state_ = State::Authority;
        } else {
            copy_base_authority();
            state_ = State::Path;
            reprocess();
        }
        return proceed;
    }

    // Consumes "//" when present; otherwise the byte is read again, so "http:h" still reaches the
    // authority.
    Outcome special_authority_slashes(int c) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
            ++pos_;
        } else {
            reprocess();
        }
        return proceed;
    }

    Outcome special_authority_ignore_slashes(int c) {
        if (c != '/' && c != '\\') {
            state_ = State::Authority;
            reprocess();
        }
        return proceed;
    }

    // Bytes are buffered until an '@' or the end of the authority. At each '@' the buffer is
    // flushed into the userinfo, and the first ':' across all flushes splits the username from the
    // password.
    Outcome authority(int c) {
        if (c == '@') {
            // Everything up to the last '@' is userinfo; earlier ones are data.
            if (at_sign_seen_) buffer_.insert(0, "%40");
            at_sign_seen_ = true;
            for (char byte : buffer_) {
                if (byte == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                append_encoded(password_token_seen_ ? url_.password : url_.username,
                               static_cast<unsigned char>(byte), userinfo_set);
            }
            buffer_.clear();
        } else if (ends_authority(c)) {
            // "user@/" has userinfo but no host.
            if (at_sign_seen_ && buffer_.empty()) return UrlFailure::EmptyHost;
            // Moves back to the byte before the buffered text; run()'s increment then puts the
            // host state on its first byte. For "user@host/", the 4-byte buffer takes pos_ back 5
            // from '/' to '@', and the next step reads 'h'.
            pos_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::Host;
        } else {
            buffer_ += static_cast<char>(c);
        }
        return proceed;
    }

    Outcome host(int c) {
        // Inside brackets a ':' belongs to the IPv6 address, not to a port.
        if (c == ':' && !inside_brackets_) {
            // "h:" with nothing before the colon fails even for non-special schemes.
            if (buffer_.empty()) return UrlFailure::EmptyHost;
            auto parsed = parse_host(buffer_, special());
            if (!parsed) return parsed.error();
            url_.host = std::move(*parsed);
            buffer_.clear();
            state_ = State::Port;
        } else if (ends_authority(c)) {
            reprocess();
            // Only special schemes reject an empty host; for others, parse_host turns the empty
            // text into an Empty host.
            if (special() && buffer_.empty()) return UrlFailure::EmptyHost;
            auto parsed = parse_host(buffer_, special());
            if (!parsed) return parsed.error();
            url_.host = std::move(*parsed);
            buffer_.clear();
            state_ = State::PathStart;
        } else {
            if (c == '[') inside_brackets_ = true;
            if (c == ']') inside_brackets_ = false;
            buffer_ += static_cast<char>(c);
        }
        return proceed;
    }

    Outcome port(int c) {
        if (is_digit(c)) {
            // Leading zeros are allowed, so only the value is bounded.
            port_value_ = port_value_ * 10 + static_cast<unsigned>(c - '0');
            if (port_value_ > 65535) return UrlFailure::InvalidPort;
            port_digits_ = true;
            return proceed;
        }
        // A byte that is neither a digit nor an authority end, as in "h:8a", fails.
        if (!ends_authority(c)) return UrlFailure::InvalidPort;
        if (port_digits_) {
            const auto value = static_cast<std::uint16_t>(port_value_);
            // A port equal to the scheme's default port is left unset, and "h:/" with no digits
            // sets no port.
            if (default_port(url_.scheme) != value) url_.port = value;
        }
        state_ = State::PathStart;
        reprocess();
        return proceed;
    }

    // Sets an Empty host first, so paths that never reach FileHost keep it.
    Outcome file(int c) {
        set_scheme("file");
        url_.host = Host{HostKind::Empty, {}};
        if (c == '/' || c == '\\') {
            state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            url_.path = base_->path;
            url_.query = base_->query;
            if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c != end_of_input) {
                url_.query.reset();
                // A relative file input that starts with a drive letter replaces the base path
                // outright instead of shortening it.
                if (!starts_with_drive_letter(rest())) {
                    shorten_path();
                } else {
                    url_.path.clear();
                }
                state_ = State::Path;
                reprocess();
            }
        } else {
            state_ = State::Path;
            reprocess();
        }
        return proceed;
    }

    // A second slash leads to the host; otherwise the path is read against the base's host.
    Outcome file_slash(int c) {
        if (c == '/' || c == '\\') {
            state_ = State::FileHost;
            return proceed;
        }
        if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            const std::string_view base_path = base_->path;
            if (!starts_with_drive_letter(rest()) && base_path.size() >= 3 && base_path[0] == '/' &&
                is_drive_letter(base_path.substr(1, 2), true) &&
                (base_path.size() == 3 || base_path[3] == '/')) {
                append_segment(base_path.substr(1, 2));
            }
        }
        state_ = State::Path;
        reprocess();
        return proceed;
    }

    Outcome file_host(int c) {
        if (c != end_of_input && c != '/' && c != '\\' && c != '?' && c != '#') {
            buffer_ += static_cast<char>(c);
            return proceed;
        }
        reprocess();
        // A buffer of exactly two bytes forming a drive letter counts, but "C:x" becomes a host.
        if (is_drive_letter(buffer_)) {
            // "file://C:/x": the drive letter is the first path segment and
            // stays in the buffer for the path state.
            state_ = State::Path;
        } else if (buffer_.empty()) {
            url_.host = Host{HostKind::Empty, {}};
            state_ = State::PathStart;
        } else {
            auto parsed = parse_host(buffer_, true);
            if (!parsed) return parsed.error();
            if (parsed->text == "localhost") *parsed = Host{HostKind::Empty, {}};
            url_.host = std::move(*parsed);
            buffer_.clear();
            state_ = State::PathStart;
        }
        return proceed;
    }

    // Special schemes always move on to the path, consuming one leading slash. Non-special ones
    // handle '?' and '#' here and keep an empty path at the end of input.
    Outcome path_start(int c) {
        if (special()) {
            state_ = State::Path;
            if (c != '/' && c != '\\') reprocess();
        } else if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != end_of_input) {
            state_ = State::Path;
            if (c != '/') reprocess();
        }
        return proceed;
    }

    Outcome path(int c) {
        // Bytes up to the next separator build one segment, encoded through the path set.
        if (c != end_of_input && !is_slash(c) && c != '?' && c != '#') {
            append_encoded(buffer_, static_cast<unsigned char>(c), path_set);
            return proceed;
        }
        // "/a/b/.." shortens to "/a"; ending the path there then appends an empty segment, giving
        // "/a/", while a following slash appends nothing.
        if (is_double_dot(buffer_)) {
            shorten_path();
            if (!is_slash(c)) append_segment("");
        } else if (is_single_dot(buffer_)) {
            // "/a/." at the end becomes "/a/", and "/a/./b" becomes "/a/b".
            if (!is_slash(c)) append_segment("");
        } else {
            if (url_.scheme == "file" && url_.path.empty() && is_drive_letter(buffer_)) buffer_[1] = ':';
            append_segment(buffer_);
        }
        buffer_.clear();
        if (c == '?') start_query();
        if (c == '#') start_fragment();
        return proceed;
    }

    Outcome opaque_path(int c) {
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != end_of_input) {
            // Opaque paths have no segments; each byte is appended directly.
            append_encoded(url_.path, static_cast<unsigned char>(c), c0_control_set);
        }
        return proceed;
    }

    Outcome query(int c) {
        if (c == '#') {
            start_fragment();
        } else if (c != end_of_input) {
            // Special schemes use their own query encode set.
            append_encoded(*url_.query, static_cast<unsigned char>(c), special() ? special_query_set : query_set);
        }
        return proceed;
    }

    Outcome fragment(int c) {
        if (c != end_of_input) append_encoded(*url_.fragment, static_cast<unsigned char>(c), fragment_set);
        return proceed;
    }

    // The cleaned input, which all positions index into.
    std::string input_;
    // May be null; only NoScheme checks it before use, and the states reached from there rely on
    // that check.
    const UrlRecord* base_;
    UrlRecord url_;
    State state_ = State::SchemeStart;
    std::ptrdiff_t pos_ = 0;
    // Shared by the scheme, authority, host, file-host and path states; each clears it before
    // handing off, except FileHost, which leaves a drive letter in it for the path.
    std::string buffer_;
    // Cached result of is_special_scheme for the current scheme.
    bool special_ = false;
    // Stays true after the first '@', so later ones are taken as data and an empty host after one
    // fails.
    bool at_sign_seen_ = false;
    bool password_token_seen_ = false;
    // Tracks brackets, so colons inside an IPv6 host do not start the port.
    bool inside_brackets_ = false;
    // Tells "h:" (no port) apart from "h:0".
    bool port_digits_ = false;
    unsigned port_value_ = 0;
};

}  // namespace

// These six schemes make backslashes act as slashes and hosts go through domain processing; any
// other scheme is non-special.
bool is_special_scheme(std::string_view scheme) noexcept {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::expected<UrlRecord, UrlFailure> parse_record(std::string_view input, const UrlRecord* base) {
    // The parser is built for this one call, so its state never carries over between parses.
    return RecordParser(input, base).run();
}

std::string_view describe(UrlFailure failure) noexcept {
    switch (failure) {
        case UrlFailure::RelativeWithoutBase: return "relative URL without a base";
        case UrlFailure::RelativeWithOpaqueBase: return "relative URL with a cannot-be-a-base base";
        case UrlFailure::EmptyHost: return "empty host";
        case UrlFailure::InvalidPort: return "invalid port number";
        case UrlFailure::InvalidIpv4: return "invalid IPv4 address";
        case UrlFailure::InvalidIpv6: return "invalid IPv6 address";
        case UrlFailure::InvalidDomainCharacter: return "invalid domain character";
        case UrlFailure::InvalidIdn: return "invalid international domain name";
    }
    // Reached only for a value outside the named failures.
    return "invalid URL";
}

}  // namespace morvex::http::detail
