// What the reader hands a value to when the caller builds its own objects
// instead of a json::Value tree: each piece in text order, as soon as it is
// read, so nothing of the input is held once it is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "morvex/json/value.hpp"

namespace morvex::json {

class Builder {
public:
    virtual ~Builder() = default;

    // Each call returns false to stop the read; the reader then fails with
    // stopped() set and no message of its own, and calls nothing more.
    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool number(const Number& value) = 0;
    // Valid UTF-8; the view lasts until the call returns.
    virtual bool string(std::string_view text) = 0;

    virtual bool begin_array() = 0;
    // The array's elements are the last `count` values built.
    virtual bool end_array(std::size_t count) = 0;

    virtual bool begin_object() = 0;
    // A member's key; its value follows. The view lasts until the call returns.
    virtual bool key(std::string_view text) = 0;
    // The object's `count` members (key, then value) are the last ones built,
    // in text order. `order` lists the members it keeps, by their index in
    // text order, in ascending byte order of their keys; of a key given more
    // than once, only the last member is listed.
    virtual bool end_object(std::size_t count, std::span<const std::uint32_t> order) = 0;
};

}  // namespace morvex::json
