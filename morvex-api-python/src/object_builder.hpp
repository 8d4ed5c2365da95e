// Python objects made straight from the reader's pieces, with no JSON tree in
// between: dicts (keys in ascending byte order), lists, str, int, float,
// bool and None. Each finished outermost value goes to a ListBuilder.
#pragma once

#include <Python.h>

#include <array>
#include <vector>

#include "convert.hpp"
#include "dict_template.hpp"
#include "morvex/json/builder.hpp"
#include "value_caches.hpp"

namespace morvex::py {

class ObjectBuilder final : public json::Builder {
public:
    ObjectBuilder(ValueCaches& caches, ListBuilder& finished) noexcept;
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
    bool end_object(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                    std::uint64_t shape) override;
    void discard_unfinished() noexcept override;

private:
    bool push(PyObject* made) noexcept;  // steals; null: a Python error is set
    void hold_back_from_collector(PyObject* container) noexcept;
    void hand_over_to_collector() noexcept;
    PyObject* make_dict(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                        PyObject* const* values) noexcept;  // steals the values
    // Null when the sequence is new (no template yet) or with a Python error set.
    const DictTemplate* template_for(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                                     std::uint64_t shape) noexcept;

    ValueCaches& caches_;
    ListBuilder& finished_;
    // Values of open containers so far: elements, or member values.
    std::vector<PyObject*> pending_;
    // Containers of the outermost value being read, in the order made
    // (children first), kept from the cyclic collector until that value is
    // done and then handed to it parents first: a young collection then
    // finds each object already known to be reachable when it gets there,
    // instead of setting it aside and bringing it back. After a failed step
    // they are never touched again (some may be gone).
    std::vector<PyObject*> untracked_;
    // Values of members left out for a later repeat of their key: the value
    // caches hold no references, so nothing they returned may die before them.
    std::vector<PyObject*> dropped_;
    std::size_t depth_ = 0;

    // Dicts of the key sequences the reader has numbered, by number.
    struct ShapeTemplate {
        std::uint64_t shape = 0;
        DictTemplate dict;
        std::uint64_t met_once = 0;  // a sequence met once, with no template yet
    };
    std::array<ShapeTemplate, 64> templates_;
    bool entries_writable_;
};

}  // namespace morvex::py
