// The walk over an object that repeats a known key sequence, shared by the
// value and the builder paths: the keys are matched against the input bytes
// and only what is made of each value differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/scan.hpp"
#include "morvex/json/reader.hpp"

namespace morvex::json {

// Reads the members that follow `shape` and returns how many did (`ok`
// false: a value failed). It stops before the first member that does not
// (or before anything else), leaving the position there. `make` hears of
// the shape first (start) and when the object turns out to follow another
// (reshape); for each member it is given the key with its place in key
// order (key), then reads the value (value) from its offset and first byte
// ('\0' at the end). Taken by value, so that what `make` holds stays in
// registers.
template <class Make>
std::size_t Reader::read_predicted_members(ObjectShape*& shape, bool& ok, Make make) {
    make.start(*shape);
    // Held in locals: each call and each store into a member would otherwise
    // make the compiler load them again. A shape in use is never replaced,
    // so its keys stay put while values are read.
    const char* const data = data_;
    const std::size_t size = size_;
    const std::string* keys = shape->keys.data();
    const std::uint32_t* slots = shape->slot.data();
    std::size_t count = shape->keys.size();
    std::size_t i = 0;
    for (;; ++i) {
        std::size_t at = detail::skip_space(data, size, pos_);
        if (i > 0) {
            if (at == size || data[at] != ',') break;
            at = detail::skip_space(data, size, at + 1);
        }
        if (at == size || data[at] != '"' || i == count) break;
        std::size_t length = keys[i].size();
        if (size - at < length + 2 || data[at + 1 + length] != '"' ||
            !detail::same_bytes(data + at + 1, keys[i].data(), length)) {
            // Another shape may share the keys so far (say, two kinds of
            // objects that both start with "name").
            if (i == 0) break;
            const std::size_t mark = pos_;
            pos_ = at;
            ObjectShape* other = shape_for_key(i, shape);
            pos_ = mark;
            if (other == nullptr) break;
            make.reshape(i, *shape, *other);
            --shape->readers;
            ++other->readers;
            shape = other;
            keys = shape->keys.data();
            slots = shape->slot.data();
            count = shape->keys.size();
            length = keys[i].size();
        }
        at = detail::skip_space(data, size, at + length + 2);
        if (at == size || data[at] != ':') break;
        at = detail::skip_space(data, size, at + 1);
        make.key(keys[i], slots[i]);
        if (!make.value(*this, at, at < size ? data[at] : '\0')) {
            ok = false;
            return i;
        }
    }
    return i;
}

}  // namespace morvex::json
