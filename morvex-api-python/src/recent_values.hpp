// Short texts and numbers seen lately in one call's results, each made into a
// Python object once and then shared: records repeat their operating
// systems, vendors, sites, tags, port numbers and sizes over and over. A
// value's slot is fixed by its hash and a newcomer takes the place of the one
// there, so memory stays bounded and a lookup never searches. A table starts
// small (a call with a few records should not pay for a large one) and is
// made larger, empty, as lookups add up.
//
// The tables hold no references, so a slot can be taken over without touching
// the object it named (which would cost a cache miss per newcomer). Whoever
// uses a table keeps every object it returned alive for as long as the table
// is used; after releasing one of them it must not look anything up again.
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

    // A new reference to a str of `text` (valid UTF-8); throws PythonErrorSet on failure.
    PyObject* get(std::string_view text);

private:
    // A text's hash decides; its bytes are compared with the str itself,
    // whose header the new reference touches anyway.
    struct Slot {
        PyObject* str = nullptr;  // borrowed
        std::uint64_t hash = 0;
    };
    void resize() noexcept;

    std::unique_ptr<Slot[]> slots_;
    std::size_t slot_count_ = 0;
    std::size_t lookups_ = 0;
};

class RecentNumbers {
public:
    RecentNumbers() = default;
    RecentNumbers(const RecentNumbers&) = delete;
    RecentNumbers& operator=(const RecentNumbers&) = delete;

    // A new reference to an int or float for `number`, or null with a Python error set.
    PyObject* get(const json::Number& number) noexcept;

private:
    struct Slot {
        PyObject* object = nullptr;  // borrowed
        std::uint64_t bits = 0;
        json::Number::Repr repr = json::Number::Repr::U64;
    };
    void resize() noexcept;

    std::unique_ptr<Slot[]> slots_;
    std::size_t slot_count_ = 0;
    std::size_t lookups_ = 0;
};

}  // namespace morvex::py
