// The two request procedures every operation uses: a GET whose answer is
// decoded from its bytes, and a POST whose answer is decoded as text.
#pragma once

#include <string>
#include <string_view>

#include "morvex/http/charset.hpp"
#include "morvex/http/http.hpp"
#include "morvex/json/json.hpp"

namespace morvex {

template <class Response>
Result<Response> get_json(Runtime& runtime, const http::Connection& connection, std::string_view url,
                          std::string_view target_org) {
    Result<http::Response> response = http::send(runtime, connection, http::Method::Get, url, target_org);
    if (!response) return fail(std::move(response.error()));
    auto decoded = json::parse<Response>(response->body, json::Input::Bytes);
    if (!decoded) {
        std::string reason = decoded.error().text();
        return fail(Error("error decoding response body: " + reason, {reason}));
    }
    return std::move(*decoded);
}

// The answer is read into `out`, which may carry a builder for its values;
// the answers of one run may share `shapes`.
template <class Response, class Request>
Result<void> post_json_into(Runtime& runtime, const http::Connection& connection, std::string_view url,
                            std::string_view target_org, const Request& request, Response& out,
                            json::ShapeMemory* shapes = nullptr) {
    Result<http::Response> response =
        http::send(runtime, connection, http::Method::Post, url, target_org, json::write(request));
    if (!response) return fail(std::move(response.error()));
    std::string text = http::decode_body_text(std::move(response->body), response->content_type);
    return json::read_into(text, json::Input::Text, out, shapes);
}

template <class Response, class Request>
Result<Response> post_json(Runtime& runtime, const http::Connection& connection, std::string_view url,
                           std::string_view target_org, const Request& request) {
    Response out{};
    Result<void> read = post_json_into(runtime, connection, url, target_org, request, out);
    if (!read) return fail(std::move(read.error()));
    return out;
}

}  // namespace morvex
