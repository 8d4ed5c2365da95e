// Short texts and numbers seen lately in one call's results, each made into a
// Python object once and then shared: records repeat their operating
// systems, vendors, sites, tags, port numbers and sizes over and over. A
// value's slot is fixed by its hash and a newcomer takes the place of the one
// there, so memory stays bounded and a lookup never searches.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "morvex/json/value.hpp"

namespace morvex::py {

class RecentTexts {
public:
    static constexpr std::size_t kMaxLength = 48;  // longer texts are made each time

    RecentTexts() = default;
    RecentTexts(const RecentTexts&) = delete;
    RecentTexts& operator=(const RecentTexts&) = delete;
    ~RecentTexts();

    // A new reference to a str of `text` (valid UTF-8); throws PythonErrorSet on failure.
    PyObject* get(std::string_view text);

private:
    static constexpr std::size_t kSlots = 8192;
    struct Slot {
        PyObject* str = nullptr;
        std::uint64_t length = 0;
        char bytes[kMaxLength];
    };
    std::unique_ptr<Slot[]> slots_;  // made at the first text
};

class RecentNumbers {
public:
    RecentNumbers() = default;
    RecentNumbers(const RecentNumbers&) = delete;
    RecentNumbers& operator=(const RecentNumbers&) = delete;
    ~RecentNumbers();

    // A new reference to an int or float for `number`, or null with a Python error set.
    PyObject* get(const json::Number& number) noexcept;

private:
    static constexpr std::size_t kSlots = 4096;
    struct Slot {
        PyObject* object = nullptr;
        std::uint64_t bits = 0;
        json::Number::Repr repr = json::Number::Repr::U64;
    };
    std::unique_ptr<Slot[]> slots_;
};

}  // namespace morvex::py
