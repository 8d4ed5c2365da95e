// Shared checks of the fuzz targets. A broken invariant prints what broke
// and aborts, which libFuzzer reports as a crash and saves the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "morvex/json/json.hpp"

namespace fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void require(bool condition, const char* what, std::string_view detail = {}) {
    if (!condition) fail(what, detail);
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Every error leaves as a Python str and a log line: one valid UTF-8 text
// that ends with its position.
inline void check_error(const morvex::json::ReadError& error, std::string_view input) {
    require(!error.message.empty(), "empty error message");
    require(error.offset <= input.size(), "error offset past the input");
    require(error.line >= 1, "error line below 1");
    const std::string text = error.text();
    require(morvex::json::is_valid_utf8(text), "error text is not UTF-8", text);
    const std::string suffix = " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
    require(text.size() > suffix.size() && text.ends_with(suffix), "error text without its position", text);
}

// Two reads of one input agree: the same value, or the same error text.
template <class T>
void check_same_outcome(const std::expected<T, morvex::json::ReadError>& a,
                        const std::expected<T, morvex::json::ReadError>& b, const char* what) {
    require(a.has_value() == b.has_value(), what);
    if (!a) require(a.error().text() == b.error().text(), what, a.error().text() + " | " + b.error().text());
}

// A value read from any input writes back to compact text that reads to the
// same value (numbers by representation and bits) and writes identically.
inline void check_value_round_trip(const morvex::json::Value& value) {
    using namespace morvex::json;
    const std::string written = to_json(value);
    require(is_valid_utf8(written), "written JSON is not UTF-8", written);
    auto again = parse_value(written, Input::Bytes);
    if (!again) fail("written JSON does not read back", again.error().text() + " in " + written);
    require(*again == value, "written JSON reads back to another value", written);
    require(to_json(*again) == written, "writing is not stable", written);
    const std::string rendered = debug_string(value);
    require(!rendered.empty() && is_valid_utf8(rendered), "debug rendering empty or not UTF-8", rendered);
}

// The builder path of the reader comes to what the value path came to.
inline void check_builder_agrees(std::string_view input, morvex::json::Input mode,
                                 const std::expected<morvex::json::Value, morvex::json::ReadError>& by_value) {
    using namespace morvex::json;
    Reader reader(input, mode);
    ValueBuilder builder;
    const bool built = reader.build_value(builder) && reader.finish();
    require(built == by_value.has_value(), "builder and value paths disagree on success");
    if (built) {
        require(builder.values().size() == 1 && builder.values()[0] == *by_value,
                "builder and value paths build different values");
    } else {
        require(!reader.stopped(), "a read stopped by a builder that never stops");
        require(reader.error().text() == by_value.error().text(), "builder and value paths fail differently",
                reader.error().text() + " vs " + by_value.error().text());
    }
}

// A record written out reads back as the same record (compared by its
// written text), and its Value form equals the value read from that text.
template <class T>
void check_record_round_trip(const T& record, morvex::json::Input mode) {
    using namespace morvex::json;
    const std::string written = write(record);
    require(is_valid_utf8(written), "written record is not UTF-8", written);
    auto again = parse<T>(written, mode);
    if (!again) fail("written record does not read back", again.error().text() + " in " + written);
    require(write(*again) == written, "written record reads back differently", written);
    auto as_value = parse_value(written, Input::Bytes);
    if (!as_value) fail("written record is not JSON", as_value.error().text() + " in " + written);
    require(to_value(record) == *as_value, "record's Value differs from its written text", written);
    check_value_round_trip(*as_value);
    const std::string rendered = debug(record);
    require(is_valid_utf8(rendered), "record's debug rendering is not UTF-8", rendered);
}

// Reads `input` as T; on success checks the round trip, else the error.
template <class T>
std::expected<T, morvex::json::ReadError> read_and_check(std::string_view input, morvex::json::Input mode) {
    auto parsed = morvex::json::parse<T>(input, mode);
    if (parsed) {
        check_record_round_trip(*parsed, mode);
    } else {
        check_error(parsed.error(), input);
    }
    return parsed;
}

}  // namespace fuzz
