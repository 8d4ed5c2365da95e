// The reader's memory of the key sequences of recent objects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::json {

struct ShapePayoff {
    std::uint32_t learnt = 0;
    std::uint32_t reused = 0;   // objects read with a sequence learnt earlier
    std::uint32_t skipped = 0;  // sequences not learnt while it did not pay
};

// Objects of one input mostly repeat a few key sequences. Each one seen
// lately is kept with its key order, so the next object like it is read
// straight into place: its keys are matched against the input bytes, and it
// needs neither the stack nor a sort. Reads of similar inputs (the pages of
// one query) may share one memory: each starts with what the last one
// learnt, and a sequence keeps its number across them. A builder carries
// one: readers that read into it with that memory give it the numbers.
class ShapeMemory {
public:
    ShapeMemory() = default;
    ShapeMemory(const ShapeMemory&) = delete;
    ShapeMemory& operator=(const ShapeMemory&) = delete;

private:
    friend class Reader;

    struct Shape {
        std::vector<std::string> keys;     // in text order; no quote, backslash or control byte
        std::vector<std::uint32_t> slot;   // where the i-th key goes in key order
        std::vector<std::uint32_t> order;  // the text index of each key in key order
        std::uint64_t id = 0;              // never reused by this memory
        // turns[i * kTurns ...]: the shapes objects went on with, latest
        // first, when they left this one at key i (id 0: none).
        struct Turn {
            std::uint64_t id = 0;
            std::uint32_t slot = 0;
        };
        std::vector<Turn> turns;
        int readers = 0;  // objects being read with it: it may not be replaced
    };
    // A record holds about twenty kinds of nested objects; fewer slots than
    // kinds would evict each one before it comes round again.
    static constexpr std::size_t kSlots = 32;
    static constexpr std::size_t kMaxKeys = 64;
    // Objects with optional members leave a shape at one key for several others.
    static constexpr std::size_t kTurns = 4;
    std::array<Shape, kSlots> shapes_;
    // Hash of each shape's first key (0: free slot).
    std::array<std::uint64_t, kSlots> first_key_hash_{};
    // key_tags_[i][s]: the top byte of the hash of key i of the shape in
    // slot s, scanned for all slots at once before anything else; past a
    // shape's last key, anything (its key count tells).
    struct alignas(16) SlotTags {
        std::array<std::uint8_t, kSlots> of_slot{};
    };
    std::array<SlotTags, kMaxKeys> key_tags_{};
    // What the search for a shape weighs first, side by side for all slots:
    // prefix_hash_[i][s] hashes the first i keys of the shape in slot s (which
    // tells most shapes that differ before key i apart without comparing
    // them), key_count_ and last_used_ (the clock when last marked used).
    // Read only below a slot's key count, so written only there.
    std::array<std::array<std::uint64_t, kSlots>, kMaxKeys> prefix_hash_;
    std::array<std::uint8_t, kSlots> key_count_{};
    std::array<std::uint64_t, kSlots> last_used_{};
    // How well learning has paid off for objects whose first key falls in a
    // bucket: free-form maps bring a new sequence in nearly every object, and
    // learning each one costs time and evicts sequences that do come back.
    static constexpr std::size_t kPayoffBuckets = 64;
    std::array<ShapePayoff, kPayoffBuckets> payoff_{};
    std::uint64_t clock_ = 0;
    std::uint64_t last_id_ = 0;
    std::size_t latest_ = kSlots;  // the slot last marked used, if any
};

}  // namespace morvex::json
