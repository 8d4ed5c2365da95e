// Reading into a caller's builder. The walk and every check are those of the
// value path, so the same input fails with the same error at the same place;
// only what is made of each piece differs.
#include <algorithm>
#include <bit>
#include <cstring>

#include "json/messages.hpp"
#include "json/predicted_members.hpp"
#include "json/scan.hpp"
#include "morvex/json/reader.hpp"
#include "text/ascii.hpp"

namespace morvex::json {

bool Reader::carry_on(bool builder_went_on) {
    if (builder_went_on) return true;
    if (!failed_) {
        failed_ = true;
        stopped_ = true;
        error_offset_ = pos_;
    }
    return false;
}

bool Reader::build_value(Builder& builder) {
    const int c = peek_token();
    switch (c) {
        case -1: return fail_peeked(msg::kEofValue);
        case 'n': ++pos_; return expect_literal("ull") && carry_on(builder.null());
        case 't': ++pos_; return expect_literal("rue") && carry_on(builder.boolean(true));
        case 'f': ++pos_; return expect_literal("alse") && carry_on(builder.boolean(false));
        case '"': {
            ++pos_;
            std::string_view text;
            return parse_string(text) && carry_on(builder.string(text));
        }
        case '[': return build_array_body(builder);
        case '{': return enter() && build_object_body(builder);
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            Number number;
            return parse_number(number) && carry_on(builder.number(number));
        }
        default: return fail_peeked(msg::kExpectedValue);
    }
}

bool Reader::build_object(Builder& builder) {
    if (open(false, true, {"a map"}) == Opened::Failed) return false;
    return build_object_body(builder);
}

bool Reader::build_array_body(Builder& builder) {
    if (!enter() || !carry_on(builder.begin_array())) return false;
    std::size_t count = 0;
    bool first = true;
    for (;;) {
        const int more = next_element(first);
        if (more < 0) return false;
        if (more == 0) break;
        if (!build_value(builder)) return false;
        ++count;
    }
    return close_array() && carry_on(builder.end_array(count));
}

void Reader::push_key(std::string_view key) {
    if (key_count_ == key_stack_.size()) {
        key_stack_.emplace_back(key);
    } else {
        key_stack_[key_count_].assign(key);
    }
    ++key_count_;
}

namespace {

// The first eight bytes of a key as a number that orders like the bytes
// (shorter keys padded with zeros, so equal heads still need the full compare).
std::uint64_t head_of(const std::string& key) noexcept {
    std::uint64_t head = 0;
    std::memcpy(&head, key.data(), std::min<std::size_t>(key.size(), 8));
    if constexpr (std::endian::native == std::endian::little) head = std::byteswap(head);
    return head;
}

// Whether `part` lies in `text` (not in a copy made elsewhere).
bool within(std::string_view part, std::string_view text) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(part.data());
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    return at >= start && at - start <= text.size();
}

// Objects mostly have a few keys: an insertion sort on the heads beats a
// general sort calling memcmp for every comparison.
constexpr std::size_t kInsertionSortMost = 32;

}  // namespace

// Ascending byte order of the keys; of equal keys the last one.
std::span<const std::uint32_t> Reader::member_order(std::size_t base, std::size_t count) {
    const std::string* keys = key_stack_.data() + base;
    order_scratch_.resize(count);
    std::uint64_t heads[kInsertionSortMost];
    const bool small = count <= kInsertionSortMost;
    if (small) {
        std::uint32_t* order = order_scratch_.data();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t head = head_of(keys[i]);
            std::size_t at = i;
            // Stable: a key goes after every earlier one it does not sort before.
            while (at > 0 && (head < heads[at - 1] || (head == heads[at - 1] && keys[i] < keys[order[at - 1]]))) {
                heads[at] = heads[at - 1];
                order[at] = order[at - 1];
                --at;
            }
            heads[at] = head;
            order[at] = static_cast<std::uint32_t>(i);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) order_scratch_[i] = static_cast<std::uint32_t>(i);
        std::sort(order_scratch_.begin(), order_scratch_.end(), [keys](std::uint32_t a, std::uint32_t b) {
            const int compared = keys[a].compare(keys[b]);
            return compared < 0 || (compared == 0 && a < b);
        });
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Keys whose first bytes differ differ.
        if (i + 1 < count && (!small || heads[i] == heads[i + 1]) &&
            keys[order_scratch_[i]] == keys[order_scratch_[i + 1]]) {
            continue;
        }
        order_scratch_[kept++] = order_scratch_[i];
    }
    order_scratch_.resize(kept);
    return order_scratch_;
}

// The builder path's part of the walk: each value handed to the builder,
// texts and numbers without the general dispatch.
struct Reader::MemberBuilder {
    Builder& builder;

    void start(const ObjectShape&) noexcept {}
    void reshape(std::size_t, const ObjectShape&, const ObjectShape&) noexcept {}

    void key(const std::string&, std::uint32_t) noexcept {}

    bool value(Reader& reader, std::size_t at, char c) {
        if (c == '"') {
            reader.pos_ = at + 1;
            std::string_view text;
            return reader.parse_string(text) && reader.carry_on(builder.string(text));
        }
        reader.pos_ = at;
        if (c == '-' || ascii::is_digit(c)) {
            Number number;
            return reader.parse_number(number) && reader.carry_on(builder.number(number));
        }
        return reader.build_value(builder);
    }
};

// After the '{' (depth already counted); reads the members and the '}'.
bool Reader::build_object_body(Builder& builder) {
    if (!carry_on(builder.begin_object())) return false;
    const std::size_t base = key_count_;
    std::size_t count = 0;
    bool first = true;
    if (peek_token() == '"') {
        if (ObjectShape* shape = shape_here()) {
            // Nested objects may learn shapes meanwhile; this one must stay.
            ShapeInUse in_use(shape);
            MemberBuilder maker{builder};
            bool ok = true;
            const std::size_t read = read_predicted_members(shape, ok, maker);
            if (!ok) return false;
            if (read == shape->keys.size() && peek_token() == '}') {
                mark_reused(*shape);
                const std::uint64_t number = &builder.shapes() == &shapes_ ? shape->id : 0;
                return close_object() && carry_on(builder.end_object(shape->keys, shape->order, number));
            }
            // Carry on from here the slow way with what was read.
            for (std::size_t k = 0; k < read; ++k) push_key(shape->keys[k]);
            count = read;
            first = read == 0;
        }
    }
    // Keys taken from a shape are plain, like those read without an escape
    // (views of the text; an escape's are made in the scratch string).
    bool plain_keys = true;
    for (;;) {
        std::string_view key;
        const int more = next_member_key(first, key);
        if (more < 0) return false;
        if (more == 0) break;
        if (!within(key, {data_, size_})) plain_keys = false;
        push_key(key);
        if (!build_value(builder)) return false;
        ++count;
    }
    if (!close_object()) return false;
    const std::span<const std::uint32_t> order = member_order(base, count);
    std::uint64_t shape = 0;
    // A repeated key leaves fewer members in the order: such sequences are not kept.
    if (count <= kMaxShapeKeys && order.size() == count) {
        std::string_view keys[kMaxShapeKeys];
        for (std::size_t i = 0; i < count; ++i) keys[i] = key_stack_[base + i];
        shape = learn_shape({keys, count}, order, plain_keys);
    }
    key_count_ = base;
    if (&builder.shapes() != &shapes_) shape = 0;
    // The keys stay in place until the next object's are pushed.
    return carry_on(builder.end_object({key_stack_.data() + base, count}, order, shape));
}

}  // namespace morvex::json
