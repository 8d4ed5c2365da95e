/*
 * Runs one HTTP GET or POST through a libcurl easy handle and gathers the status, Location,
 * Content-Type and body into a TransferResult. A Collector on run_transfer's stack is shared
 * through the user pointer by the header, body and pre-request callbacks, so it lives only as long
 * as the transfer. The header callback feeds each line to a ResponseHead and ends the transfer
 * once the final head shows an error or a redirect with a Location. The body callback appends
 * bytes and lets a listener stop the read. After the transfer, curl's code, its error text and any
 * fault the head parser reports are recorded.
 */
#include "http/transfer.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include <openssl/ssl.h>

#include "http/response_head.hpp"
#include "text/ascii.hpp"

namespace morvex::http {
namespace {

// Passed to CURLOPT_BUFFERSIZE: 512 KiB per receive callback at most.
constexpr long receive_buffer_size = 512 * 1024;
// Upper bound on the body reservation taken from Content-Length, 64 MiB.
constexpr std::size_t largest_presize = 64u * 1024 * 1024;

struct EasyRelease {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct ListRelease {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// State shared by every callback of one transfer; requests_started counts how often curl was about
// to send the request.
struct Collector {
    TransferResult* result;
    BodyListener* listener;
    ResponseHead head;
    int requests_started = 0;
};

// Statuses whose Location the caller follows; the header callback stops on these only when a
// Location field arrived.
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    TransferResult& result = *collector->result;
    ResponseHead& head = collector->head;
    std::string_view line(data, size * count);
    switch (head.take(line)) {
        case HeadLine::Invalid:
            // Returning fewer bytes than given makes curl abort the transfer with an error.
            return 0;
        case HeadLine::Status:
            // An interim (1xx) section or the final one: only the last counts.
            result.status = head.status();
            // Clearing these keeps an interim section's fields from carrying over into the final
            // answer.
            result.location.reset();
            result.content_type.clear();
            break;
        case HeadLine::End:
            // Once headers_complete is set, later End lines change nothing.
            if (head.complete() && !result.headers_complete) {
                result.headers_complete = true;
                // Neither an error answer's body nor a redirect's is wanted.
                if ((result.status >= 400 && result.status <= 599) ||
                    (is_followed_redirect(result.status) && result.location)) {
                    result.stopped_early = true;
                    // stopped_early lets the caller tell this deliberate stop from a real failure,
                    // since curl reports both as an error code.
                    return 0;
                }
            }
            break;
        case HeadLine::Field:
            if (ascii::equals_ignoring_case(head.field_name(), "location")) {
                result.location = std::string(head.field_value());
            } else if (ascii::equals_ignoring_case(head.field_name(), "content-type")) {
                result.content_type = std::string(head.field_value());
            } else if (ascii::equals_ignoring_case(head.field_name(), "content-length") && result.status >= 200 &&
                       result.status < 300) {
                // Only a 2xx body is kept, so only then is room reserved; a declared length of 100
                // MiB reserves 64 MiB and the string grows past that as data arrives.
                result.body.reserve(std::min<std::uint64_t>(*head.content_length(), largest_presize));
            }
            break;
        case HeadLine::Continuation:
        case HeadLine::Trailer:
            break;
    }
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    TransferResult& result = *collector->result;
    result.body.append(data, size * count);
    // The listener sees the whole body gathered so far, only for a 2xx answer after its head; when
    // it returns false the transfer ends.
    if (collector->listener != nullptr && result.headers_complete && result.status >= 200 && result.status < 300 &&
        !collector->listener->arrived(result.body, result.content_type)) {
        result.stopped_early = true;
        return 0;
    }
    return size * count;
}

// curl sends a request again, on a fresh connection, when a reused one
// closes before any answer; each request goes out once, so the second start
// ends the transfer instead.
int on_request_start(void* user, char*, char*, int, int) {
    auto* collector = static_cast<Collector*>(user);
    // Aborting from this callback makes curl end the transfer with an error, which run_transfer
    // recognises through the count.
    return ++collector->requests_started == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// Plain http through an http(s) proxy: the request goes to the proxy in
// absolute form (https is tunnelled instead, and the tunnel stays open).
bool is_relayed_by_http_proxy(const TransferRequest& request) {
    // Needs a proxy and a plain http URL; any other combination uses a tunnel or no proxy.
    if (!request.proxy || !request.url.starts_with("http://")) return false;
    return request.proxy->starts_with("http://") || request.proxy->starts_with("https://");
}

CURLcode on_ssl_context(CURL*, void* context, void* user) {
    auto* store = static_cast<X509_STORE*>(user);
    // set1 takes its own reference, so the caller keeps ownership of the store; with no store the
    // context stays as curl set it up.
    if (store != nullptr) SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), store);
    return CURLE_OK;
}

}  // namespace

// Builds the header list, configures the handle, lets the runtime perform it, then turns curl's
// outcome into fields of the result; transport failures come back inside the result, not as a
// failure.
Result<TransferResult> run_transfer(Runtime& runtime, const TransferRequest& request) {
    TransferResult result;
    Collector collector{&result, request.listener};
    std::unique_ptr<CURL, EasyRelease> easy(curl_easy_init());
    if (!easy) return fail(Error("cannot create an HTTP transfer"));
    std::unique_ptr<curl_slist, ListRelease> headers;
    for (const std::string& line : request.header_lines) {
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (extended == nullptr) return fail(Error("cannot build the request headers"));
        // curl_slist_append returns the list's head, often the same pointer; releasing first keeps
        // reset from freeing the list that extended still uses.
        headers.release();
        headers.reset(extended);
    }
    // Zeroed so an empty first byte shows curl wrote no message.
    char error_buffer[CURL_ERROR_SIZE] = {};

    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // Only http and https URLs are accepted.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // curl then installs no signal handlers, as threaded use needs.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // An empty string switches proxies off, including any set in the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : "");
    // A forward proxy may close its side after any answer without saying so
    // (some do after every one); a request is never sent twice, so a request
    // relayed through one never reuses a connection that may already be closing.
    if (is_relayed_by_http_proxy(request)) curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    // A proxy's answer to CONNECT is not the platform's answer.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Clearing both paths stops curl loading a default CA file or directory, leaving the store
    // installed by on_ssl_context.
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, request.trust_store);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, receive_buffer_size);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &collector);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collector);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &on_request_start);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &collector);
    if (request.method == Method::Post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }

    Result<CURLcode> code = runtime.perform(handle);
    if (!code) return fail(std::move(code.error()));
    result.code = *code;
    // More than one start means on_request_start aborted a resend, so curl's own error text would
    // only describe the abort.
    if (result.code != CURLE_OK && collector.requests_started > 1) {
        result.detail = "connection closed before a response was received";
        return result;
    }
    if (result.code != CURLE_OK) {
        // curl's buffer is more specific than the generic text for the code, which serves as a
        // fallback.
        result.detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result.code);
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &result.os_errno);
    }
    // The head parser is asked with the final code and whether exactly one request went out; its
    // message becomes head_fault.
    if (auto fault = collector.head.fault(result.code, collector.requests_started == 1)) {
        result.head_fault = std::string(*fault);
    }
    return result;
}

}  // namespace morvex::http
