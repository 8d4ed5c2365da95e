// GET response bodies are read from their raw bytes as the two GET records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "morvex/json/json.hpp"
#include "morvex/operations/integrations.hpp"
#include "morvex/operations/orgs.hpp"

using namespace morvex;
using json::Input;

namespace {

template <class T>
void check(std::string_view bytes) {
    auto raw = fuzz::read_and_check<T>(bytes, Input::Bytes);
    // A body that is UTF-8 reads the same when the reader is told it is text.
    if (json::is_valid_utf8(bytes)) {
        auto text = json::parse<T>(bytes, Input::Text);
        fuzz::check_same_outcome(raw, text, "bytes and text reads differ on UTF-8 input");
        if (raw) fuzz::require(json::write(*raw) == json::write(*text), "bytes and text reads give different records");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    check<OrganizationResults>(bytes);
    check<IntegrationConfigResponse>(bytes);
    return 0;
}
