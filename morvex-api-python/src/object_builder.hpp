// Python objects made straight from the reader's pieces, with no JSON tree in
// between: dicts (keys in ascending byte order), lists, str, int, float,
// bool and None. Each finished outermost value goes to a ListBuilder.
#pragma once

#include <Python.h>

#include <vector>

#include "convert.hpp"
#include "morvex/json/builder.hpp"
#include "str_cache.hpp"

namespace morvex::py {

class ObjectBuilder final : public json::Builder {
public:
    ObjectBuilder(TextCaches& texts, ListBuilder& finished) noexcept : texts_(texts), finished_(finished) {}
    ObjectBuilder(const ObjectBuilder&) = delete;
    ObjectBuilder& operator=(const ObjectBuilder&) = delete;
    ~ObjectBuilder() override;

    // Each returns false with a Python error set when an object cannot be made.
    bool null() override;
    bool boolean(bool value) override;
    bool number(const json::Number& value) override;
    bool string(std::string_view text) override;
    bool begin_array() override;
    bool end_array(std::size_t count) override;
    bool begin_object() override;
    bool key(std::string_view text) override;
    bool end_object(std::size_t count, std::span<const std::uint32_t> order) override;

private:
    bool push(PyObject* made) noexcept;  // steals; null: a Python error is set

    TextCaches& texts_;
    ListBuilder& finished_;
    // What open containers hold so far: elements, or each member's key then value.
    std::vector<PyObject*> pending_;
    std::size_t depth_ = 0;
};

}  // namespace morvex::py
