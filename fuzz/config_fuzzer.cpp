// Configuration files. The loader only hands UTF-8 text to the TOML mapping,
// so other inputs are decoded first. Besides not crashing, no error may
// repeat the document's contents: the one place where the document shows is
// the key path ("for key `profiles.<name>...`"), so a canary token must
// never appear anywhere else in an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "morvex/config/config.hpp"
#include "morvex/json/utf8.hpp"

using morvex::config::Config;

namespace {

// The token the seeds plant in values, keys and broken syntax.
constexpr std::string_view kCanary = "Zq9XvK7wQj";

bool shows_canary(std::string_view text) {
    for (std::size_t i = 0; i + 4 <= kCanary.size(); ++i) {
        if (text.find(kCanary.substr(i, 4)) != std::string_view::npos) return true;
    }
    return false;
}

// The text without its key path, when it has one.
std::string without_key_path(const std::string& text) {
    const std::size_t start = text.find("for key `");
    const std::size_t end = text.rfind("` at line ");
    if (start == std::string::npos || end == std::string::npos || end < start) return text;
    return text.substr(0, start) + text.substr(end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = morvex::json::decode_utf8_lossy(fuzz::as_text(data, size));
    auto config = Config::parse(text);
    if (!config) {
        const std::string rendered = config.error().render();
        fuzz::require(!config.error().message().empty(), "empty error message");
        fuzz::require(morvex::json::is_valid_utf8(rendered), "error text is not UTF-8", rendered);
        fuzz::require(config.error().message().find(" at line ") != std::string::npos, "error without its position",
                      rendered);
        fuzz::require(!shows_canary(without_key_path(rendered)), "error text repeats the document", rendered);
        return 0;
    }
    // Looking a profile up is safe whatever the file held (the miss is logged
    // through a facility that is not installed here, so it is dropped).
    for (std::string_view name : {"default", "prod", "p", ""}) {
        auto profile = config->get_profile(name);
        if (profile) {
            fuzz::require(*profile != nullptr, "found profile is null");
            fuzz::require(morvex::json::is_valid_utf8((*profile)->api_token) &&
                              morvex::json::is_valid_utf8((*profile)->api_host),
                          "profile values are not UTF-8");
        } else {
            fuzz::require(profile.error().message() == "Profile '" + std::string(name) + "' not found",
                          "unexpected lookup error", profile.error().message());
        }
    }
    return 0;
}
