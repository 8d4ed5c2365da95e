// str objects made during one call and shared by every item of that call:
// the same few dozen member names repeat in every record of a page.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::py {

class StrCache {
public:
    // At most `max_entries` texts of at most `max_length` bytes are kept,
    // which bounds what odd data (a new text in every record) can make us hold.
    StrCache(std::size_t max_entries, std::size_t max_length) noexcept
        : max_entries_(max_entries), max_length_(max_length) {}
    StrCache(const StrCache&) = delete;
    StrCache& operator=(const StrCache&) = delete;
    ~StrCache();

    // A new reference to the str for `text`; throws PythonErrorSet on failure.
    PyObject* get(std::string_view text);

private:
    // A text of at most 16 bytes is held in the slot itself as two words (a
    // fixed function of its bytes and length), so most lookups compare two
    // words instead of calling memcmp.
    struct Stamp {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Slot {
        Stamp stamp;
        std::uint64_t hash = 0;
        PyObject* str = nullptr;  // null: free slot
        std::uint32_t offset = 0;  // longer texts: their bytes in bytes_
        std::uint32_t length = 0;
    };
    void grow();
    Slot* find_slot(const Stamp& stamp, std::uint64_t hash, std::string_view key) noexcept;

    std::vector<Slot> slots_;  // open addressing, power-of-two size, at most half full
    std::string bytes_;        // the bytes of kept texts longer than 16 bytes
    std::size_t count_ = 0;
    std::size_t max_entries_;
    std::size_t max_length_;
};

}  // namespace morvex::py
