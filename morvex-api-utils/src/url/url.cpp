#include "morvex/url/url.hpp"

#include <fmt/format.h>

#include "url/record.hpp"

namespace morvex::http {

// Lays a parsed record out as one text and notes where each part lies, and
// takes a Url apart again when it serves as the base of a reference.
class UrlAssembler {
public:
    static Url assemble(const detail::UrlRecord& record) {
        Url url;
        std::string& text = url.text_;
        text.reserve(record.scheme.size() + record.username.size() + record.password.size() +
                     (record.host ? record.host->text.size() : 0) + record.path.size() +
                     (record.query ? record.query->size() : 0) + (record.fragment ? record.fragment->size() : 0) +
                     16);
        url.scheme_ = append(text, record.scheme);
        text += ':';
        if (record.host) {
            text += "//";
            url.username_ = append(text, record.username);
            url.password_ = {text.size(), text.size()};
            if (!record.password.empty()) {
                text += ':';
                url.password_ = append(text, record.password);
            }
            if (!record.username.empty() || !record.password.empty()) text += '@';
            url.host_ = append(text, record.host->text);
            url.host_kind_ = record.host->kind;
            if (record.port) fmt::format_to(std::back_inserter(text), ":{}", *record.port);
            url.port_ = record.port;
        } else {
            url.username_ = url.password_ = url.host_ = {text.size(), text.size()};
            // Keeps "foo:/.//x" from reading back as a URL whose host is "x".
            if (!record.opaque_path && record.path.starts_with("//")) text += "/.";
        }
        url.path_ = append(text, record.path);
        url.opaque_path_ = record.opaque_path;
        if (record.query) {
            url.query_start_ = text.size();
            text += '?';
            text += *record.query;
        }
        if (record.fragment) {
            url.fragment_start_ = text.size();
            text += '#';
            text += *record.fragment;
        }
        return url;
    }

    static detail::UrlRecord take_apart(const Url& url) {
        detail::UrlRecord record;
        record.scheme = url.scheme();
        record.username = url.username();
        record.password = url.password();
        if (url.host_kind_ != HostKind::None) record.host = detail::Host{url.host_kind_, std::string(url.host())};
        record.port = url.port_;
        record.path = url.path();
        record.opaque_path = url.opaque_path_;
        if (auto query = url.query()) record.query = std::string(*query);
        if (auto fragment = url.fragment()) record.fragment = std::string(*fragment);
        return record;
    }

private:
    static Url::Span append(std::string& text, std::string_view part) {
        Url::Span span{text.size(), 0};
        text += part;
        span.end = text.size();
        return span;
    }
};

namespace {

Result<Url> finish(std::expected<detail::UrlRecord, detail::UrlFailure> record) {
    if (!record) return fail(Error(std::string(detail::describe(record.error()))));
    return UrlAssembler::assemble(*record);
}

}  // namespace

bool Url::is_special() const noexcept { return detail::is_special_scheme(scheme()); }

std::optional<std::uint16_t> Url::port_or_default() const noexcept {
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
    return std::string_view(text_).substr(path_.begin, end - path_.begin);
}

Result<Url> Url::join(std::string_view reference) const {
    const detail::UrlRecord base = UrlAssembler::take_apart(*this);
    return finish(detail::parse_record(reference, &base));
}

Result<Url> parse_url(std::string_view text) { return finish(detail::parse_record(text, nullptr)); }

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

}  // namespace morvex::http
