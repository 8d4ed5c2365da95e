// The client handle: proxies and trusted roots, read once per client.
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include "morvex/http/http.hpp"
#include "morvex/http/root_certificates.hpp"

namespace morvex::http {
namespace {

using Store = std::unique_ptr<X509_STORE, Client::StoreRelease>;

struct BioRelease {
    void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};

// Adds every certificate of a PEM text; returns how many were added.
std::size_t add_pem_certificates(X509_STORE* store, std::string_view pem) {
    std::unique_ptr<BIO, BioRelease> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return 0;
    std::size_t added = 0;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1) ++added;
        X509_free(certificate);
    }
    ERR_clear_error();  // the loop ends on "no start line"
    return added;
}

// A roots file is a few hundred kilobytes; anything far larger is a mistake.
constexpr std::size_t largest_roots_file = 64u * 1024 * 1024;

struct FdRelease {
    void operator()(int* fd) const noexcept { ::close(*fd); }
};

Result<void> require_regular_file(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return fail(Error::from_errno(EISDIR));
    if (!S_ISREG(status.st_mode)) return fail(Error("not a regular file"));
    return {};
}

// Only a regular file is opened and read: a FIFO would block construction for
// ever, a device such as /dev/zero would never end.
Result<std::string> read_file(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) return fail(Error::from_errno(errno));
    if (Result<void> regular = require_regular_file(status); !regular) return fail(std::move(regular.error()));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(Error::from_errno(errno));
    std::unique_ptr<int, FdRelease> closer(&fd);
    // The path may have been replaced since it was looked at.
    if (::fstat(fd, &status) != 0) return fail(Error::from_errno(errno));
    if (Result<void> regular = require_regular_file(status); !regular) return fail(std::move(regular.error()));
    std::string content;
    char buffer[64 * 1024];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(Error::from_errno(errno));
        if (got == 0) return content;
        if (content.size() + static_cast<std::size_t>(got) > largest_roots_file) {
            return fail(Error("larger than 64 MiB"));
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<Store> build_trust_store() {
    Store store(X509_STORE_new());
    if (!store) return fail(Error("cannot create the certificate store"));
    add_pem_certificates(store.get(), root_certificates_pem());

    // Extra roots for networks that inspect TLS: trusted in addition to the
    // built-in ones, and a bad setting is an error rather than a fallback.
    const char* extra = std::getenv("MORVEX_CA_BUNDLE");
    if (extra != nullptr && *extra != '\0') {
        Result<std::string> pem = read_file(extra);
        if (!pem) {
            return fail(Error(fmt::format("cannot read MORVEX_CA_BUNDLE file {}: {}", extra, pem.error().message()),
                              {pem.error().message()}));
        }
        if (add_pem_certificates(store.get(), *pem) == 0) {
            return fail(Error(fmt::format("MORVEX_CA_BUNDLE file {} holds no PEM certificate", extra)));
        }
    }
    return store;
}

}  // namespace

void Client::StoreRelease::operator()(x509_store_st* store) const noexcept { X509_STORE_free(store); }

Client::Client(ProxySettings proxies, std::unique_ptr<x509_store_st, StoreRelease> trust_store) noexcept
    : proxies_(std::move(proxies)), trust_store_(std::move(trust_store)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create() {
    static const CURLcode curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (curl_ready != CURLE_OK) return fail(Error(curl_easy_strerror(curl_ready)));
    Result<Store> store = build_trust_store();
    if (!store) return fail(std::move(store.error()));
    return Client(ProxySettings::from_environment(&process_environment), std::move(*store));
}

}  // namespace morvex::http
