/*
 * Keeps str objects in an open-addressing table with linear probing, keyed by a two-word stamp and
 * a hash. Found texts share their str. A new str is kept, with a reference of its own, while the
 * table is under max_entries. Texts over 16 bytes also copy their bytes into bytes_ for an exact
 * compare.
 */
#include "str_cache.hpp"

#include <algorithm>
#include <cstring>

#include "pyref.hpp"
#include "text_hash.hpp"
#include "text_objects.hpp"

namespace morvex::py {
namespace {

constexpr std::size_t inline_length = 16;

// Overlapping loads cover every length without a loop; with the length kept
// beside it, the stamp tells texts of up to 16 bytes apart exactly.
template <class Stamp>
Stamp stamp_of(std::string_view text) noexcept {
    const char* p = text.data();
    const std::size_t n = text.size();
    // From 8 to 16 bytes the two loads overlap; for example, 12 bytes load bytes 0–7 and 4–11.
    // Longer texts stamp only their first 16 bytes.
    if (n >= 8) return {load8(p), load8(p + std::min<std::size_t>(n, inline_length) - 8)};
    if (n >= 4) return {load4(p) | (std::uint64_t{load4(p + n - 4)} << 32), 0};
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return {word, 0};
}

template <class Stamp>
std::uint64_t hash_of(const Stamp& stamp, std::string_view text) noexcept {
    std::uint64_t hash = (stamp.first * kHashMultiplier) ^ (stamp.second + text.size());
    // Bytes past 16 are folded in 8 at a time, with the last word zero-padded; for example, 21
    // bytes add one 5-byte word.
    for (std::size_t at = inline_length; at < text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, std::min<std::size_t>(8, text.size() - at));
        hash = (hash ^ word) * kHashMultiplier;
    }
    return mix(hash);
}

}  // namespace

StrCache::~StrCache() {
    for (Slot& slot : slots_) Py_XDECREF(slot.str);
}

StrCache::Slot* StrCache::find_slot(const Stamp& stamp, std::uint64_t hash, std::string_view text) noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.str == nullptr) return &slot;
        if (slot.hash != hash || slot.length != text.size() || !(slot.stamp == stamp)) continue;
        if (text.size() <= inline_length ||
            std::memcmp(bytes_.data() + slot.offset, text.data(), text.size()) == 0) {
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

PyObject* StrCache::get(std::string_view text) {
    if (text.size() > max_length_) return new_str(text);
    if (slots_.empty()) grow();
    const Stamp stamp = stamp_of<Stamp>(text);
    const std::uint64_t hash = hash_of(stamp, text);
    Slot* slot = find_slot(stamp, hash, text);
    if (slot->str != nullptr) return Py_NewRef(slot->str);
    PyObject* made = new_str(text);
    // Past max_entries the new str is returned uncached, so the caller holds its only reference.
    if (count_ >= max_entries_) return made;
    // Growing first keeps the table at most half full, so probes always find a free slot. The slot
    // found earlier belonged to the old table, so it is looked up again.
    if (2 * (count_ + 1) > slots_.size()) {
        grow();
        slot = find_slot(stamp, hash, text);
    }
    Slot kept{stamp, hash, Py_NewRef(made), 0, static_cast<std::uint32_t>(text.size())};
    if (text.size() > inline_length) {
        kept.offset = static_cast<std::uint32_t>(bytes_.size());
        bytes_.append(text);
    }
    *slot = kept;
    ++count_;
    return made;
}

}  // namespace morvex::py
