/*
 * Each lookup counts itself and may swap in a larger, empty table. It then checks the one slot its
 * hash picks, and either shares the object there or makes a new one and overwrites the slot. Texts
 * over kMaxLength and U64 values up to 256 skip the table. If a larger table cannot be allocated,
 * the old one is kept.
 */
#include "recent_values.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "pyref.hpp"
#include "text_hash.hpp"
#include "text_objects.hpp"

namespace morvex::py {
namespace {

// Unsigned values up to INT64_MAX use the signed constructor and larger ones the unsigned one.
PyObject* new_number(const json::Number& number) noexcept {
    switch (number.repr()) {
        case json::Number::Repr::U64:
            if (number.u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
                return PyLong_FromLongLong(static_cast<long long>(number.u64()));
            }
            return PyLong_FromUnsignedLongLong(number.u64());
        case json::Number::Repr::I64: return PyLong_FromLongLong(number.i64());
        case json::Number::Repr::F64: return PyFloat_FromDouble(number.f64());
    }
    PyErr_SetString(PyExc_SystemError, "unknown number representation");
    return nullptr;
}

// Table sizes: first, largest, and the growth step.
constexpr std::size_t kFirstSlots = 256;
constexpr std::size_t kMostTextSlots = 8192;
constexpr std::size_t kMostNumberSlots = 4096;
constexpr std::size_t kGrowth = 4;

// A larger, empty table once the lookups reach four times its size.
template <class Slot>
void make_larger(std::unique_ptr<Slot[]>& slots, std::size_t& slot_count, std::size_t most) noexcept {
    // Sizes run 256, 1024, 4096, then 8192 for texts; number tables stop at 4096.
    const std::size_t count = slot_count == 0 ? kFirstSlots : std::min(slot_count * kGrowth, most);
    std::unique_ptr<Slot[]> larger(new (std::nothrow) Slot[count]);
    if (!larger) return;
    slots = std::move(larger);
    slot_count = count;
}

}  // namespace

void RecentTexts::resize() noexcept {
    // An empty table passes the test on the first lookup. With 256 slots, the table grows at the
    // 1024th lookup; lookups_ is never reset, so the next step waits for 4096.
    if (lookups_ < 4 * slot_count_ || slot_count_ == kMostTextSlots) return;
    make_larger(slots_, slot_count_, kMostTextSlots);
}

PyObject* RecentTexts::get(std::string_view text) {
    if (text.size() > kMaxLength) return new_str(text);
    ++lookups_;
    resize();
    if (slot_count_ == 0) return new_str(text);
    const std::uint64_t hash = hash_text(text);
    Slot& slot = slots_[hash & (slot_count_ - 1)];
    if (slot.str != nullptr && slot.hash == hash && str_equals_utf8(slot.str, text)) return Py_NewRef(slot.str);
    PyObject* made = new_str(text);
    slot.str = made;
    slot.hash = hash;
    return made;
}

void RecentNumbers::resize() noexcept {
    if (lookups_ < 4 * slot_count_ || slot_count_ == kMostNumberSlots) return;
    make_larger(slots_, slot_count_, kMostNumberSlots);
}

PyObject* RecentNumbers::get(const json::Number& number) noexcept {
    // CPython keeps its own ints from -5 to 256.
    if (number.repr() == json::Number::Repr::U64 && number.u64() <= 256) return new_number(number);
    std::uint64_t bits = 0;
    switch (number.repr()) {
        case json::Number::Repr::U64: bits = number.u64(); break;
        case json::Number::Repr::I64: bits = static_cast<std::uint64_t>(number.i64()); break;
        case json::Number::Repr::F64: bits = std::bit_cast<std::uint64_t>(number.f64()); break;
    }
    ++lookups_;
    resize();
    if (slot_count_ == 0) return new_number(number);
    // The representation takes part in both the hash and the match. So an I64 and a U64 with the
    // same bits, or a float whose bits equal an int's, never share an object.
    Slot& slot = slots_[mix(bits * kHashMultiplier + static_cast<std::uint64_t>(number.repr())) & (slot_count_ - 1)];
    if (slot.object != nullptr && slot.bits == bits && slot.repr == number.repr()) return Py_NewRef(slot.object);
    PyObject* made = new_number(number);
    if (made == nullptr) return nullptr;
    slot.object = made;
    slot.bits = bits;
    slot.repr = number.repr();
    return made;
}

}  // namespace morvex::py
