/*
 * Builds Url values from the URL parser's result. parse_url and Url::join give text to the parser;
 * on success, UrlLayout::of copies the serialised text into the Url and records where each part
 * lies, so the accessors later slice that one string. On refusal, both go through refused, which
 * gets the error's wording from refusal_reason. join parses the Url's own text again to use as the
 * base. When the reference is refused, join passes along the base's scheme and whether the base
 * has an opaque path.
 */
#include "morvex/url/url.hpp"

#include <ada.h>

#include "url/refusal.hpp"

namespace morvex::http {

// Copies the parser's text and notes where each part lies in it.
class UrlLayout {
public:
    // The spans are offsets within the parser's href, and the copy in text_ has the same bytes, so
    // the same offsets hold in the copy.
    static Url of(const ada::url_aggregator& parsed) {
        Url url;
        url.text_ = parsed.get_href();
        const std::string_view href = parsed.get_href();
        const std::string_view protocol = parsed.get_protocol();  // with its ':'
        url.scheme_ = span_of(href, protocol.substr(0, protocol.size() - 1));
        url.username_ = span_of(href, parsed.get_username());
        url.password_ = span_of(href, parsed.get_password());
        const std::string_view host = parsed.get_hostname();
        url.host_ = span_of(href, host);
        // None means the URL has no host at all, Empty means a host that is present but empty, and
        // any other host gets its kind from the parser's host type.
        url.host_kind_ = !parsed.has_hostname() ? HostKind::None : host.empty() ? HostKind::Empty : host_kind(parsed);
        const ada::url_components& at = parsed.get_components();
        // An omitted port means no explicit port was written; otherwise the component is narrowed
        // to 16 bits.
        if (at.port != ada::url_components::omitted) url.port_ = static_cast<std::uint16_t>(at.port);
        // The request target starts at the path, so its place counts even when it is empty.
        url.path_ = {at.pathname_start, at.pathname_start + parsed.get_pathname().size()};
        // The getters say "" for both "?" and no query at all; the offsets tell them apart.
        if (at.search_start != ada::url_components::omitted) url.query_start_ = at.search_start;
        if (at.hash_start != ada::url_components::omitted) url.fragment_start_ = at.hash_start;
        return url;
    }

private:
    // The getters give views into the text, or "" for an absent part.
    static Url::Span span_of(std::string_view whole, std::string_view part) {
        // An absent part and an empty part both give the default span, so the accessors cannot
        // tell them apart.
        if (part.empty()) return {};
        // The part's offset is its pointer distance from the start of the text, which holds only
        // because both views point into the same href.
        const auto begin = static_cast<std::size_t>(part.data() - whole.data());
        return {begin, begin + part.size()};
    }

    static HostKind host_kind(const ada::url_aggregator& parsed) {
        switch (parsed.host_type) {
            case ada::url_host_type::IPV4: return HostKind::Ipv4;
            case ada::url_host_type::IPV6: return HostKind::Ipv6;
            // Hosts that are not IP addresses count as domains under a special scheme and as
            // opaque hosts under any other scheme.
            default: return parsed.is_special() ? HostKind::Domain : HostKind::Opaque;
        }
    }
};

namespace {

Result<Url> refused(std::string_view input, const detail::BaseFacts* base) {
    return fail(Error(std::string(detail::refusal_reason(input, base))));
}

}  // namespace

// Lists the same six schemes as the refusal code's is_special_scheme, so the two lists must be
// changed together.
bool Url::is_special() const noexcept {
    const std::string_view s = scheme();
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<std::uint16_t> Url::port_or_default() const noexcept {
    // A stored explicit port comes first; otherwise the scheme's default is used, which is nullopt
    // for schemes with no default.
    return port_ ? port_ : default_port(scheme());
}

std::optional<std::string_view> Url::query() const noexcept {
    if (query_start_ == absent) return std::nullopt;
    const std::size_t end = fragment_start_ == absent ? text_.size() : fragment_start_;
    return std::string_view(text_).substr(query_start_ + 1, end - query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const noexcept {
    if (fragment_start_ == absent) return std::nullopt;
    return std::string_view(text_).substr(fragment_start_ + 1);
}

std::string_view Url::path_and_query() const noexcept {
    const std::size_t end = fragment_start_ == absent ? text_.size() : fragment_start_;
    // Runs from the path start through the query and stops before '#'; with the same example, the
    // path starts at 8 and the result is "/p?a".
    return std::string_view(text_).substr(path_.begin, end - path_.begin);
}

Result<Url> Url::join(std::string_view reference) const {
    // The text is the parser's own serialisation, which reads back as the same URL.
    auto base = ada::parse(text_);
    // If the Url's own text is refused when parsed again, the reason is worked out as for a text
    // with no base.
    if (!base) return refused(text_, nullptr);
    auto joined = ada::parse(reference, &*base);
    if (!joined) {
        // The refusal walk needs only the base's scheme and whether its path is opaque to decide
        // how the reference would be read.
        const detail::BaseFacts facts{scheme(), base->has_opaque_path};
        return refused(reference, &facts);
    }
    return UrlLayout::of(*joined);
}

Result<Url> parse_url(std::string_view text) {
    auto parsed = ada::parse(text);
    if (!parsed) return refused(text, nullptr);
    return UrlLayout::of(*parsed);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
    // These are the only schemes with a default port; ws and wss share the ports of http and
    // https.
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

}  // namespace morvex::http
