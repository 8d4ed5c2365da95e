// One HTTP request/response on the runtime, with no policy: redirects,
// status checks and error texts are the caller's.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <vector>

#include "morvex/http/http.hpp"

namespace morvex::http {

struct TransferRequest {
    Method method = Method::Get;
    std::string url;                  // normalised, without credentials
    std::vector<std::string> header_lines;  // "Name: value"
    const std::string* body = nullptr;      // POST only
    std::optional<std::string> proxy;
    x509_store_st* trust_store = nullptr;
    BodyListener* listener = nullptr;
};

struct TransferResult {
    CURLcode code = CURLE_OK;
    bool headers_complete = false;  // a final status line and its headers arrived
    bool stopped_early = false;     // we ended the transfer after the headers
    long status = 0;
    std::optional<std::string> location;
    std::string content_type;
    std::string body;
    std::string detail;  // curl's description of a failure
    long os_errno = 0;
    // Set when no whole response head arrived: it was cut short or damaged.
    // The transfer may still have ended without an error.
    std::optional<std::string> head_fault;
};

// Fails only when the runtime itself fails or the caller interrupts.
Result<TransferResult> run_transfer(Runtime& runtime, const TransferRequest& request);

}  // namespace morvex::http
