// The root certificates trusted for HTTPS, built into the module.
#pragma once

#include <string_view>

namespace morvex {

// The embedded PEM bundle (Debian's Mozilla roots at build time).
std::string_view root_certificates_pem() noexcept;

}  // namespace morvex
