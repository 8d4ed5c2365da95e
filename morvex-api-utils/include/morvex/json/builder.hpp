// What the reader hands a value to when the caller builds its own objects
// instead of a json::Value tree: each piece in text order, as soon as it is
// read, so nothing of the input is held once it is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "morvex/json/shape_memory.hpp"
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
    // The object's members are complete: their values are the last
    // `keys.size()` values built, in text order, and `keys` holds their keys
    // in the same order. `order` lists the members the object keeps, by index
    // in text order, in ascending byte order of their keys; of a key given
    // more than once, only the last member is listed. `shape` is 0 unless
    // the reader reads with this builder's shapes(): then, for the life of
    // this builder, objects with exactly these keys in this order may share
    // one number, and no other object has it. The views last until the call
    // returns.
    virtual bool end_object(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                            std::uint64_t shape) = 0;

    // After a failed read: forgets the values of the unfinished outermost
    // value, so that another read may build it afresh. Values already
    // finished stay.
    virtual void discard_unfinished() noexcept = 0;

    // The memory to read with (Reader(input, mode, builder.shapes())) so
    // that objects come with their shape numbers.
    ShapeMemory& shapes() noexcept { return shapes_; }

private:
    ShapeMemory shapes_;
};

}  // namespace morvex::json
