// One platform request: URL and header checks, redirects, the status check,
// and the error texts users see for each way an exchange can fail.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "http/transfer.hpp"
#include "morvex/http/http.hpp"
#include "morvex/http/status.hpp"
#include "morvex/url/url.hpp"

namespace morvex::http {
namespace {

// Ten redirects are followed; the eleventh fails.
constexpr std::size_t redirect_limit = 10;

Error with_cause(std::string message, std::string cause) {
    return Error(std::move(message), {std::move(cause)});
}

// The URL for a message: credentials in it are never shown.
std::string shown(const Url& url) {
    std::string text = url.serialize();
    if (url.username().empty() && url.password().empty()) return text;
    // The userinfo is percent-encoded, so the first '@' after "//" ends it.
    std::size_t start = text.find("//");
    std::size_t at = start == std::string::npos ? start : text.find('@', start + 2);
    if (at != std::string::npos) text.erase(start + 2, at - start - 1);
    return text;
}

// Also used for a URL with no host.
Error bad_scheme(const Url& url) {
    return with_cause(fmt::format("builder error for url ({}): URL scheme is not allowed", shown(url)),
                      "URL scheme is not allowed");
}

bool is_web_scheme(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// Header values may hold any byte but the control characters (tab aside).
bool is_valid_header_value(std::string_view value) {
    for (unsigned char c : value) {
        // CR and LF are control characters, so a value cannot end its header line early; bytes
        // from 0x80 up pass.
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

std::string header_line(std::string_view name, std::string_view value) {
    // "Name:" alone would ask curl to drop the header; "Name;" sends it empty.
    if (value.empty()) return fmt::format("{};", name);
    return fmt::format("{}: {}", name, value);
}

// Credentials in the URL are never sent or shown; the token header is the
// only authentication.
Result<Url> without_credentials(Url url) {
    if (url.username().empty() && url.password().empty()) return url;
    // The URL is rebuilt from its parts and parsed again; the port appears only when it was given
    // explicitly.
    std::string text = fmt::format("{}://{}", url.scheme(), url.host());
    if (url.port()) text += fmt::format(":{}", *url.port());
    text += url.path_and_query();
    if (auto fragment = url.fragment()) text += fmt::format("#{}", *fragment);
    return parse_url(text);
}

bool is_followed_redirect(long status) {
    // Other 3xx codes, such as 300 or 304, are returned as responses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The scheme is not compared, only host and effective port.
bool same_origin_for_credentials(const Url& a, const Url& b) {
    return a.host() == b.host() && a.port_or_default() == b.port_or_default();
}

std::string describe_failure(const TransferResult& result) {
    std::string detail = result.detail;
    // Only connect, send and receive failures with a recorded errno get the system's words.
    if (result.os_errno != 0 && (result.code == CURLE_COULDNT_CONNECT || result.code == CURLE_RECV_ERROR ||
                                 result.code == CURLE_SEND_ERROR)) {
        // "Connection reset by peer (os error 104)": curl's text may already end
        // with the system's words, which are then not repeated.
        std::string system = describe_errno(static_cast<int>(result.os_errno));
        // With system "Connection reset by peer (os error 104)", words is "Connection reset by
        // peer"; a detail ending so gets " (os error 104)", any other gets the whole text in
        // parentheses.
        std::string_view words = std::string_view(system).substr(0, system.rfind(" (os error "));
        if (detail.ends_with(words)) {
            detail += system.substr(words.size());
        } else {
            detail += fmt::format(" ({})", system);
        }
    }
    return detail;
}

// No answer arrived; a reset still says how the connection ended.
Error head_error(const TransferResult& result, const Url& url) {
    const std::string& fault = *result.head_fault;
    // The head fault is the first cause; a receive error adds how the connection ended.
    std::vector<std::string> causes{fault};
    if (result.code == CURLE_RECV_ERROR) causes.push_back(describe_failure(result));
    return Error(fmt::format("error sending request for url ({}): {}", url.serialize(), fault), std::move(causes));
}

Error transport_error(const TransferResult& result, const Url& url) {
    if (result.head_fault) return head_error(result, url);
    std::string cause = describe_failure(result);
    // Once the head is complete the failure lies in a body, so the wording changes.
    if (result.headers_complete) {
        return with_cause(fmt::format("request or response body error: {}", cause), cause);
    }
    return with_cause(fmt::format("error sending request for url ({}): {}", url.serialize(), cause), cause);
}

Error status_error(long status, const Url& url) {
    // Called only for 400 to 599, so below 500 means a 4xx.
    const char* kind = status < 500 ? "client" : "server";
    return Error(fmt::format("HTTP status {} error ({}) for url ({})", kind, status_text(static_cast<int>(status)),
                             url.serialize()));
}

}  // namespace

Result<Response> send(Runtime& runtime, const Connection& connection, Method method, std::string_view url_text,
                      std::string_view target_org, std::string body, BodyListener* listener) {
    // The order of checks decides which error a bad input reports: parse, host, header values,
    // scheme, then credentials.
    Result<Url> parsed = parse_url(url_text);
    if (!parsed) {
        return fail(with_cause(fmt::format("builder error: {}", parsed.error().message()), parsed.error().message()));
    }
    // A URL with no host is reported as a disallowed scheme.
    if (parsed->host().empty()) return fail(bad_scheme(*parsed));
    std::string authorization = fmt::format("Token {}", connection.api_token);
    if (!is_valid_header_value(target_org) || !is_valid_header_value(authorization)) {
        return fail(with_cause("builder error: failed to parse header value", "failed to parse header value"));
    }
    if (!is_web_scheme(*parsed)) return fail(bad_scheme(*parsed));
    Result<Url> current = without_credentials(std::move(*parsed));
    if (!current) return fail(with_cause(fmt::format("builder error: {}", current.error().message()),
                                         current.error().message()));

    // These carry across redirects: the token may be dropped, and a 301, 302 or 303 turns the
    // request into a bodiless GET.
    bool send_authorization = true;
    bool has_body = method == Method::Post;
    std::size_t redirects = 0;
    while (true) {
        TransferRequest request;
        request.method = method;
        request.url = current->serialize();
        request.header_lines.push_back(header_line("X-Morvex-Target-Org", target_org));
        if (send_authorization) request.header_lines.push_back(header_line("Authorization", authorization));
        if (has_body) request.header_lines.push_back("content-type: application/json");
        // An empty "Expect:" line stops curl from adding its own Expect header to the request.
        request.header_lines.push_back("Expect:");
        // Points at the local body, which lives for the whole loop.
        request.body = has_body ? &body : nullptr;
        // Chosen again on every hop, since each redirect can change the scheme and host.
        request.proxy = connection.client.proxies().proxy_for(*current);
        request.trust_store = connection.client.trust_store();
        request.listener = listener;

        Result<TransferResult> outcome = run_transfer(runtime, request);
        if (!outcome) return fail(std::move(outcome.error()));
        TransferResult& result = *outcome;
        // A transfer stopped early on purpose does not fail on its code, but a head fault always
        // fails, even with CURLE_OK.
        if ((result.code != CURLE_OK && !result.stopped_early) || result.head_fault) {
            return fail(transport_error(result, *current));
        }

        // A redirect whose Location is missing or cannot be joined is not followed and falls
        // through to the status check.
        if (is_followed_redirect(result.status) && result.location) {
            Result<Url> next = current->join(*result.location);
            if (next) {
                // Counted before the scheme check, so the limit applies to every joined Location.
                if (++redirects > redirect_limit) {
                    return fail(with_cause(
                        fmt::format("error following redirect for url ({}): too many redirects", current->serialize()),
                        "too many redirects"));
                }
                if (!is_web_scheme(*next)) return fail(bad_scheme(*next));
                // 307 and 308 keep the method and body.
                if (result.status == 301 || result.status == 302 || result.status == 303) {
                    // The follow-up is a GET without a body or its headers.
                    method = Method::Get;
                    has_body = false;
                    body.clear();
                }
                // Once dropped, the token stays dropped, even if a later hop returns to the first
                // origin.
                if (!same_origin_for_credentials(*current, *next)) send_authorization = false;
                Result<Url> stripped = without_credentials(std::move(*next));
                if (!stripped) return fail(with_cause(fmt::format("builder error: {}", stripped.error().message()),
                                                      stripped.error().message()));
                current = std::move(stripped);
                continue;
            }
        }
        // Reported against the final URL after redirects.
        if (result.status >= 400 && result.status <= 599) return fail(status_error(result.status, *current));
        return Response{result.status, current->serialize(), std::move(result.content_type), std::move(result.body)};
    }
}

}  // namespace morvex::http
