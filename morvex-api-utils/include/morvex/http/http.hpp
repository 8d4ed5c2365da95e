// The HTTP client handle and the one exchange every request goes through.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "morvex/error.hpp"
#include "morvex/http/proxy.hpp"
#include "morvex/http/runtime.hpp"

struct x509_store_st;

namespace morvex::http {

// Built once per MorvexAPI object: the proxies from the environment and the
// trusted roots (the embedded bundle, plus MORVEX_CA_BUNDLE when it names a
// PEM file), each read and parsed here and never again.
class Client {
public:
    static Result<Client> create();

    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    ~Client();

    const ProxySettings& proxies() const noexcept { return proxies_; }
    x509_store_st* trust_store() const noexcept { return trust_store_.get(); }

    struct StoreRelease {
        void operator()(x509_store_st* store) const noexcept;
    };

private:
    Client(ProxySettings proxies, std::unique_ptr<x509_store_st, StoreRelease> trust_store) noexcept;

    ProxySettings proxies_;
    std::unique_ptr<x509_store_st, StoreRelease> trust_store_;
};

// What an operation needs from the MorvexAPI object; borrowed for one call.
struct Connection {
    const Client& client;
    std::string_view api_host;
    std::string_view api_token;
};

enum class Method { Get, Post };

struct Response {
    long status = 0;
    std::string url;           // the final URL, normalised
    std::string content_type;  // the content-type header, as received
    std::string body;
};

// Sees the body of a successful answer (2xx) while it arrives.
class BodyListener {
public:
    virtual ~BodyListener() = default;
    // The body so far (the same bytes at the front each time, possibly at
    // another address) and the content-type header; false ends the transfer.
    virtual bool arrived(std::string_view body, std::string_view content_type) = 0;
};

// Sends one request to `url` with the platform's headers (target
// organisation, token; content-type for a POST body), follows redirects,
// and fails for a status from 400 to 599 without reading that body.
Result<Response> send(Runtime& runtime, const Connection& connection, Method method, std::string_view url,
                      std::string_view target_org, std::string body = {}, BodyListener* listener = nullptr);

}  // namespace morvex::http
