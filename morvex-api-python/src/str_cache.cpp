#include "str_cache.hpp"

#include <cstring>

#include "pyref.hpp"
#include "text_objects.hpp"

namespace morvex::py {
namespace {

// Cached texts are short: eight bytes at a time, then a final mix.
std::uint64_t hash_key(std::string_view key) noexcept {
    constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15ull;
    std::uint64_t hash = key.size() * multiplier;
    const char* p = key.data();
    std::size_t n = key.size();
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, n);
        hash = (hash ^ word) * multiplier;
    }
    hash ^= hash >> 32;
    return hash;
}

}  // namespace

StrCache::~StrCache() {
    for (Slot& slot : slots_) Py_XDECREF(slot.str);
}

StrCache::Slot* StrCache::find_slot(std::uint64_t hash, std::string_view key) noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.str == nullptr) return &slot;
        if (slot.hash == hash && slot.length == key.size() &&
            std::memcmp(bytes_.data() + slot.offset, key.data(), key.size()) == 0) {
            return &slot;
        }
    }
}

void StrCache::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.str == nullptr) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].str != nullptr) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

PyObject* StrCache::get(std::string_view key) {
    if (key.size() > max_length_) return new_str(key);
    if (slots_.empty()) grow();
    const std::uint64_t hash = hash_key(key);
    Slot* slot = find_slot(hash, key);
    if (slot->str != nullptr) return Py_NewRef(slot->str);
    PyObject* made = new_str(key);
    if (count_ >= max_entries_) return made;
    if (2 * (count_ + 1) > slots_.size()) {
        grow();
        slot = find_slot(hash, key);
    }
    *slot = Slot{hash, Py_NewRef(made), static_cast<std::uint32_t>(bytes_.size()),
                 static_cast<std::uint32_t>(key.size())};
    bytes_.append(key);
    ++count_;
    return made;
}

}  // namespace morvex::py
