// Any input through the plain value reader, as raw bytes and as decoded
// text, then through the writer and the debug rendering; the builder path
// must agree with it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "morvex/json/json.hpp"

using namespace morvex::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);

    auto raw = parse_value(bytes, Input::Bytes);
    fuzz::check_builder_agrees(bytes, Input::Bytes, raw);
    if (raw) {
        // Every text of a value is read, so an accepted input is UTF-8.
        fuzz::require(is_valid_utf8(bytes), "invalid UTF-8 accepted as bytes");
        fuzz::check_value_round_trip(*raw);
    } else {
        fuzz::check_error(raw.error(), bytes);
    }

    const std::string text = decode_utf8_lossy(bytes);
    fuzz::require(is_valid_utf8(text), "lossy decoding left invalid UTF-8");
    if (is_valid_utf8(bytes)) fuzz::require(text == bytes, "lossy decoding changed valid input");
    auto decoded = parse_value(text, Input::Text);
    fuzz::check_builder_agrees(text, Input::Text, decoded);
    if (decoded) {
        fuzz::check_value_round_trip(*decoded);
    } else {
        fuzz::check_error(decoded.error(), text);
    }
    // On UTF-8 input the two modes must not differ.
    if (text == bytes) fuzz::check_same_outcome(raw, decoded, "bytes and text reads differ on UTF-8 input");
    if (raw && decoded) fuzz::require(*raw == *decoded, "bytes and text reads give different values");
    return 0;
}
