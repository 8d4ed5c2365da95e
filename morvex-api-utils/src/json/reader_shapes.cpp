// The reader's memory of recent key sequences, shared by the value and the
// builder paths: an object that repeats one is read without sorting its keys.
#include <algorithm>
#include <bit>
#include <cstring>

#include "json/scan.hpp"
#include "json/vector_bytes.hpp"
#include "morvex/json/reader.hpp"

namespace morvex::json {

using detail::hash_bytes;
using detail::same_bytes;

namespace {

std::uint8_t tag_of(std::uint64_t hash) noexcept { return static_cast<std::uint8_t>(hash >> 56); }

// Past this many sequences learnt for a bucket, only one in kSample is
// learnt while fewer objects were read with a learnt sequence than were
// learnt; the sample notices when sequences start coming back.
constexpr std::uint32_t kJudgeAfter = 32;
constexpr std::uint32_t kSample = 16;
// Counts are halved past this, so that old history fades.
constexpr std::uint32_t kHistory = 1024;

template <std::size_t N>
ShapePayoff& payoff_of(std::array<ShapePayoff, N>& payoff, std::uint64_t first_key_hash) noexcept {
    return payoff[first_key_hash % N];
}

void fade(ShapePayoff& payoff) noexcept {
    if (payoff.learnt < kHistory && payoff.reused < kHistory) return;
    payoff.learnt /= 2;
    payoff.reused /= 2;
}

// Bit s set where tags[s] == tag.
std::uint32_t slots_tagged(const std::array<std::uint8_t, 32>& tags, std::uint8_t tag) noexcept {
#if defined(MORVEX_JSON_SSE2)
    const __m128i needle = _mm_set1_epi8(static_cast<char>(tag));
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(tags.data()));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(tags.data() + 16));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, needle))) |
           (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, needle))) << 16);
#elif defined(MORVEX_JSON_NEON)
    const uint8x16_t needle = vdupq_n_u8(tag);
    return detail::bit_mask32(vceqq_u8(vld1q_u8(tags.data()), needle), vceqq_u8(vld1q_u8(tags.data() + 16), needle));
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
    if (shapes_.last_used_[shapes_.latest_] != shapes_.clock_ || shape.keys.empty()) return nullptr;
    const std::string& key = shape.keys[0];
    if (size_ - pos_ < key.size() + 2 || data_[pos_ + 1 + key.size()] != '"' ||
        !same_bytes(data_ + pos_ + 1, key.data(), key.size())) {
        return nullptr;
    }
    return &shape;
}

void Reader::mark_reused(ObjectShape& shape) noexcept {
    mark_used(shape);
    ShapePayoff& payoff = payoff_of(shapes_.payoff_, shapes_.first_key_hash_[shapes_.latest_]);
    ++payoff.reused;
    fade(payoff);
}

void Reader::mark_used(ObjectShape& shape) noexcept {
    shapes_.latest_ = static_cast<std::size_t>(&shape - shapes_.shapes_.data());
    shapes_.last_used_[shapes_.latest_] = ++shapes_.clock_;
}

// A shape whose key `index` is the key at the read position (an opening
// quote) and whose earlier keys equal those of `like`; the latest used wins.
Reader::ObjectShape* Reader::shape_for_key(std::size_t index, const ObjectShape* like) noexcept {
    if (index >= kMaxShapeKeys) return nullptr;
    // Shape keys hold no quote, so the key at hand can only match up to the
    // next one.
    const void* quote = std::memchr(data_ + pos_ + 1, '"', size_ - pos_ - 1);
    if (quote == nullptr) return nullptr;
    const std::uint64_t key_hash =
        hash_bytes(data_ + pos_ + 1, static_cast<std::size_t>(static_cast<const char*>(quote) - data_) - pos_ - 1);
    static_assert(kShapeSlots == 32, "one bit per slot");
    // Candidates have the key at hand in place `index` and share the first
    // key with `like`: one tag compare each over all slots.
    std::uint32_t candidates = slots_tagged(shapes_.key_tags_[index].of_slot, tag_of(key_hash));
    const std::size_t like_slot = like != nullptr ? static_cast<std::size_t>(like - shapes_.shapes_.data()) : kShapeSlots;
    std::uint64_t first_hash = 0;  // 0: any
    if (index == 0) {
        first_hash = key_hash;
    } else if (like != nullptr) {
        first_hash = shapes_.first_key_hash_[like_slot];
        candidates &= slots_tagged(shapes_.key_tags_[0].of_slot, tag_of(first_hash));
    }
    // Of those that may have the earlier keys of `like`, the newest whose
    // key `index` and earlier keys do: most are told apart without reading
    // their keys, and only the newest are compared.
    std::uint32_t matching = 0;
    for (; candidates != 0; candidates &= candidates - 1) {
        const auto s = static_cast<std::size_t>(std::countr_zero(candidates));
        if (s == like_slot || shapes_.key_count_[s] <= index) continue;
        if (first_hash != 0 && shapes_.first_key_hash_[s] != first_hash) continue;
        if (like != nullptr && shapes_.prefix_hash_[index][s] != shapes_.prefix_hash_[index][like_slot]) continue;
        matching |= std::uint32_t{1} << s;
    }
    while (matching != 0) {
        std::size_t newest = kShapeSlots;
        for (std::uint32_t left = matching; left != 0; left &= left - 1) {
            const auto s = static_cast<std::size_t>(std::countr_zero(left));
            if (newest == kShapeSlots || shapes_.last_used_[s] > shapes_.last_used_[newest]) newest = s;
        }
        ObjectShape& shape = shapes_.shapes_[newest];
        const std::string& key = shape.keys[index];
        if (size_ - pos_ >= key.size() + 2 && data_[pos_ + 1 + key.size()] == '"' &&
            same_bytes(data_ + pos_ + 1, key.data(), key.size()) &&
            (like == nullptr ||
             std::equal(shape.keys.begin(), shape.keys.begin() + static_cast<std::ptrdiff_t>(index), like->keys.begin()))) {
            return &shape;
        }
        matching &= ~(std::uint32_t{1} << newest);
    }
    return nullptr;
}

// shape_for_key(index, &like), remembered on `like`: objects that leave a
// sequence at some key mostly go on as one that left it there before did.
Reader::ObjectShape* Reader::turn_at(std::size_t index, ObjectShape& like) noexcept {
    constexpr std::size_t kTurns = ShapeMemory::kTurns;
    ObjectShape::Turn* turns = like.turns.data() + index * kTurns;
    for (std::size_t t = 0; t < kTurns && turns[t].id != 0; ++t) {
        ObjectShape& known = shapes_.shapes_[turns[t].slot];
        if (known.id != turns[t].id) continue;
        const std::string& key = known.keys[index];
        if (size_ - pos_ >= key.size() + 2 && data_[pos_ + 1 + key.size()] == '"' &&
            same_bytes(data_ + pos_ + 1, key.data(), key.size())) {
            return &known;
        }
    }
    ObjectShape* other = shape_for_key(index, &like);
    if (other != nullptr) {
        std::copy_backward(turns, turns + kTurns - 1, turns + kTurns);
        turns[0] = {other->id, static_cast<std::uint32_t>(other - shapes_.shapes_.data())};
    }
    return other;
}

// Keeps the key sequence of an object read the slow way, in place of the
// shape used longest ago. Sequences with a repeated key are not kept.
std::uint64_t Reader::learn_shape(std::span<const std::string_view> keys, std::span<const std::uint32_t> sorted,
                                  bool plain_keys) {
    const std::size_t count = keys.size();
    if (count == 0 || count > kMaxShapeKeys) return 0;
    const std::uint64_t first_hash = hash_bytes(keys[0].data(), keys[0].size());
    ShapePayoff& payoff = payoff_of(shapes_.payoff_, first_hash);
    if (payoff.learnt >= kJudgeAfter && payoff.reused < payoff.learnt &&
        ++payoff.skipped % kSample != 0) {
        return 0;
    }
    for (std::size_t i = 0; i < count && !plain_keys; ++i) {
        for (const char c : keys[i]) {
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
    // The shape used longest ago, unless an object is being read with it.
    std::size_t oldest = 0;
    for (std::size_t s = 1; s < kShapeSlots; ++s) {
        if (shapes_.last_used_[s] < shapes_.last_used_[oldest]) oldest = s;
    }
    if (shapes_.shapes_[oldest].readers != 0) {
        oldest = kShapeSlots;
        for (std::size_t s = 0; s < kShapeSlots; ++s) {
            if (shapes_.shapes_[s].readers == 0 &&
                (oldest == kShapeSlots || shapes_.last_used_[s] < shapes_.last_used_[oldest])) {
                oldest = s;
            }
        }
    }
    if (oldest == kShapeSlots) return 0;
    ObjectShape& shape = shapes_.shapes_[oldest];
    shape.keys.resize(count);
    shape.slot.resize(count);
    shape.turns.assign(count * ShapeMemory::kTurns, {});
    shape.order.assign(order, order + count);
    for (std::size_t i = 0; i < count; ++i) {
        shape.keys[i] = keys[i];
        shape.slot[order[i]] = static_cast<std::uint32_t>(i);
    }
    shape.id = ++shapes_.last_id_;
    mark_used(shape);
    ++payoff.learnt;
    fade(payoff);
    shapes_.first_key_hash_[oldest] = first_hash;
    shapes_.key_count_[oldest] = static_cast<std::uint8_t>(count);
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t key_hash = i == 0 ? first_hash : hash_bytes(keys[i].data(), keys[i].size());
        shapes_.key_tags_[i].of_slot[oldest] = tag_of(key_hash);
        shapes_.prefix_hash_[i][oldest] = prefix;
        prefix = (std::rotl(prefix, 23) ^ key_hash) * 0x9e3779b97f4a7c15ull;
    }
    return shape.id;
}

}  // namespace morvex::json
