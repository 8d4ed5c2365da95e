// The reader's memory of recent key sequences, shared by the value and the
// builder paths: an object that repeats one is read without sorting its keys.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/scan.hpp"
#include "morvex/json/reader.hpp"

namespace morvex::json {

using detail::hash_bytes;
using detail::same_bytes;

namespace {

std::uint8_t tag_of(std::uint64_t hash) noexcept { return static_cast<std::uint8_t>(hash >> 56); }

// Bit s set where tags[s] == tag.
std::uint32_t slots_tagged(const std::array<std::uint8_t, 32>& tags, std::uint8_t tag) noexcept {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(static_cast<char>(tag));
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(tags.data()));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(tags.data() + 16));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, needle))) |
           (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, needle))) << 16);
#else
    std::uint32_t found = 0;
    for (std::size_t s = 0; s < tags.size(); ++s) found |= static_cast<std::uint32_t>(tags[s] == tag) << s;
    return found;
#endif
}

}  // namespace

// What shape_for_key(0, nullptr) would find, when it is the shape used
// last: its clock is the latest, so no other can be newer. Siblings of one
// kind (the elements of an array of records) take this path.
Reader::ObjectShape* Reader::latest_shape_here() noexcept {
    if (shapes_.latest_ >= kShapeSlots) return nullptr;
    ObjectShape& shape = shapes_.shapes_[shapes_.latest_];
    if (shape.last_used != shapes_.clock_ || shape.keys.empty()) return nullptr;
    const std::string& key = shape.keys[0];
    if (size_ - pos_ < key.size() + 2 || data_[pos_ + 1 + key.size()] != '"' ||
        !same_bytes(data_ + pos_ + 1, key.data(), key.size())) {
        return nullptr;
    }
    return &shape;
}

void Reader::mark_used(ObjectShape& shape) noexcept {
    shape.last_used = ++shapes_.clock_;
    shapes_.latest_ = static_cast<std::size_t>(&shape - shapes_.shapes_.data());
}

// A shape whose key `index` is the key at the read position (an opening
// quote) and whose earlier keys equal those of `like`; the latest used wins.
Reader::ObjectShape* Reader::shape_for_key(std::size_t index, const ObjectShape* like) noexcept {
    // Candidates share the first key: the one at hand, or that of `like`.
    std::uint64_t first_hash = 0;
    if (index == 0) {
        // Shape keys hold no quote, so the key at hand can only match up to
        // the next one.
        const void* quote = std::memchr(data_ + pos_ + 1, '"', size_ - pos_ - 1);
        if (quote == nullptr) return nullptr;
        first_hash = hash_bytes(data_ + pos_ + 1, static_cast<std::size_t>(static_cast<const char*>(quote) - data_) - pos_ - 1);
    } else if (like != nullptr) {
        first_hash = hash_bytes(like->keys[0].data(), like->keys[0].size());
    }
    static_assert(kShapeSlots == 32, "one bit per slot");
    std::uint32_t candidates = first_hash != 0 ? slots_tagged(shapes_.first_key_tag_, tag_of(first_hash)) : ~0u;
    ObjectShape* best = nullptr;
    for (; candidates != 0; candidates &= candidates - 1) {
        const auto s = static_cast<std::size_t>(std::countr_zero(candidates));
        if (first_hash != 0 && shapes_.first_key_hash_[s] != first_hash) continue;
        ObjectShape& shape = shapes_.shapes_[s];
        if (&shape == like || shape.keys.size() <= index) continue;
        const std::string& key = shape.keys[index];
        if (size_ - pos_ < key.size() + 2 || data_[pos_ + 1 + key.size()] != '"' ||
            !same_bytes(data_ + pos_ + 1, key.data(), key.size())) {
            continue;
        }
        if (like != nullptr && !std::equal(shape.keys.begin(), shape.keys.begin() + static_cast<std::ptrdiff_t>(index),
                                           like->keys.begin())) {
            continue;
        }
        if (best == nullptr || shape.last_used > best->last_used) best = &shape;
    }
    return best;
}

// Keeps the key sequence of an object read the slow way, in place of the
// shape used longest ago. Sequences with a repeated key are not kept.
std::uint64_t Reader::learn_shape(std::span<const std::string_view> keys, std::span<const std::uint32_t> sorted) {
    const std::size_t count = keys.size();
    if (count == 0 || count > kMaxShapeKeys) return 0;
    for (std::string_view key : keys) {
        for (const char c : key) {
            if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return 0;
        }
    }
    std::uint32_t order[kMaxShapeKeys];
    if (sorted.size() == count) {
        std::copy(sorted.begin(), sorted.end(), order);
    } else {
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
        std::sort(order, order + count, [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        for (std::size_t i = 1; i < count; ++i) {
            if (keys[order[i - 1]] == keys[order[i]]) return 0;
        }
    }
    std::size_t oldest = kShapeSlots;
    for (std::size_t s = 0; s < kShapeSlots; ++s) {
        const ObjectShape& shape = shapes_.shapes_[s];
        if (shape.readers == 0 && (oldest == kShapeSlots || shape.last_used < shapes_.shapes_[oldest].last_used)) {
            oldest = s;
        }
    }
    if (oldest == kShapeSlots) return 0;
    ObjectShape& shape = shapes_.shapes_[oldest];
    shape.keys.resize(count);
    shape.slot.resize(count);
    shape.order.assign(order, order + count);
    for (std::size_t i = 0; i < count; ++i) {
        shape.keys[i] = keys[i];
        shape.slot[order[i]] = static_cast<std::uint32_t>(i);
    }
    shape.id = ++shapes_.last_id_;
    mark_used(shape);
    shapes_.first_key_hash_[oldest] = hash_bytes(keys[0].data(), keys[0].size());
    shapes_.first_key_tag_[oldest] = tag_of(shapes_.first_key_hash_[oldest]);
    return shape.id;
}

}  // namespace morvex::json
