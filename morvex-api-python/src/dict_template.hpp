// Dicts with a known key sequence, made by copying a template that holds the
// keys in their final order (with None for every value) and then putting each
// value into its entry: no hashing, no probing, no growing of the table.
//
// Putting values into entries relies on how CPython 3.11 to 3.13 lay out a
// dict whose keys are all str. That layout is checked on a sample dict when
// the templates are made; where it does not hold (another CPython, a table of
// another kind), values go in through PyDict_SetItem instead, with the same
// result.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvex::py {

class DictTemplate {
public:
    // Takes `keys` (new references, distinct str) in the order the dicts keep.
    // Returns an empty template with a Python error set on failure.
    static DictTemplate make(std::span<PyObject* const> keys) noexcept;

    DictTemplate() noexcept = default;
    DictTemplate(DictTemplate&& other) noexcept;
    DictTemplate& operator=(DictTemplate&& other) noexcept;
    DictTemplate(const DictTemplate&) = delete;
    DictTemplate& operator=(const DictTemplate&) = delete;
    ~DictTemplate();

    explicit operator bool() const noexcept { return dict_ != nullptr; }
    std::size_t size() const noexcept { return size_; }

    // Whether this interpreter's dicts have the layout that instantiate()
    // writes into; checked on a sample, never assumed.
    static bool entries_writable() noexcept;

    // A new dict whose i-th key takes values[order[i]]; steals every value
    // (also on failure). `order` is a permutation of size() indices.
    PyObject* instantiate(PyObject* const* values, std::span<const std::uint32_t> order,
                          bool entries_writable) const noexcept;

private:
    PyObject* dict_ = nullptr;  // the keys, each with None
    std::size_t size_ = 0;
};

}  // namespace morvex::py
