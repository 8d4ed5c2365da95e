/*
 * Stores JSON numbers and values and keeps objects as vectors of members sorted by key with no
 * duplicates. take_members builds that form: it sorts small index records (the key's first eight
 * bytes plus the member's position), drops all but the last of each run of equal keys, and moves
 * the members out. find and insert_or_assign then rely on that order for binary search. Value is a
 * tagged union whose owned string, array or object is built with placement new and torn down by
 * hand, so type_ must always name the live member.
 */
#include "morvex/json/value.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace morvex::json {

bool Number::operator==(const Number& other) const noexcept {
    // A U64 5 and an I64 5 differ here: the representations must match first.
    if (repr_ != other.repr_) return false;
    switch (repr_) {
        case Repr::U64: return u64_ == other.u64_;
        case Repr::I64: return i64_ == other.i64_;
        // F64 is compared by bit pattern, so 0.0 and -0.0 differ while a NaN equals one with the
        // same bits.
        case Repr::F64: return std::bit_cast<std::uint64_t>(f64_) == std::bit_cast<std::uint64_t>(other.f64_);
    }
    return false;
}

namespace {

// Members this small are ordered by insertion sort (linear when the keys
// already ascend, as they mostly do); larger objects use std::sort.
constexpr std::size_t kInsertionSortLimit = 24;
// Objects up to this size sort their keys on the stack.
constexpr std::size_t kSmallObject = 64;

bool strictly_ascending(std::span<const Member> members) {
    for (std::size_t i = 1; i < members.size(); ++i) {
        if (!(members[i - 1].key < members[i].key)) return false;
    }
    return true;
}

// The first eight bytes of a key as a big-endian number (zero-padded): most
// keys differ there, so most comparisons are one integer comparison.
std::uint64_t key_prefix(const std::string& key) noexcept {
    // Byte order of the integer matches byte order of the key, so comparing prefixes agrees with
    // std::string::compare on the first eight bytes. Example: "ab" gives 0x6162000000000000. A
    // short key and the same key with trailing NUL bytes share a prefix, so equal prefixes still
    // need the full compare.
    std::uint64_t prefix = 0;
    if (key.size() >= 8) {
        std::memcpy(&prefix, key.data(), 8);
        if constexpr (std::endian::native == std::endian::little) prefix = std::byteswap(prefix);
        return prefix;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        prefix |= std::uint64_t{static_cast<unsigned char>(key[i])} << (56 - 8 * i);
    }
    return prefix;
}

// index is 32 bits, so one object holds fewer than UINT32_MAX members; take_members uses
// UINT32_MAX itself to mark dropped duplicates.
struct SortKey {
    std::uint64_t prefix;
    std::uint32_t index;
};

// Sorts by key; equal keys keep their order of appearance.
void sort_keys(std::span<const Member> members, SortKey* keys, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) keys[i] = {key_prefix(members[i].key), static_cast<std::uint32_t>(i)};
    // Ties on the full key fall back to the original position, which makes both sorts stable.
    auto less = [&](const SortKey& a, const SortKey& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int c = members[a.index].key.compare(members[b.index].key);
        return c < 0 || (c == 0 && a.index < b.index);
    };
    if (count <= kInsertionSortLimit) {
        for (std::size_t i = 1; i < count; ++i) {
            // A member already not below its predecessor stays put, so keys that already ascend
            // cost one comparison each.
            if (!less(keys[i], keys[i - 1])) continue;
            const SortKey current = keys[i];
            std::size_t j = i;
            do {
                keys[j] = keys[j - 1];
                --j;
            } while (j > 0 && less(current, keys[j - 1]));
            keys[j] = current;
        }
    } else {
        std::sort(keys, keys + count, less);
    }
}

}  // namespace

Object Object::take_members(std::span<Member> members) {
    Object result;
    const std::size_t count = members.size();
    if (count == 0) return result;
    // Up to kSmallObject records live on the stack, so only objects larger than that allocate a
    // scratch vector.
    SortKey small_keys[kSmallObject];
    std::vector<SortKey> large_keys;
    SortKey* keys = small_keys;
    if (count > kSmallObject) {
        large_keys.resize(count);
        keys = large_keys.data();
    }
    sort_keys(members, keys, count);
    // Within a run of equal keys the indices ascend, so the run's last index
    // is the member that came last in the text.
    std::size_t kept = count;
    // Example: keys "a", "b", "a" at positions 0, 1, 2 sort to a0, a2, b1; a0 is marked, so the
    // result is "a" from position 2, then "b".
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (keys[i].prefix == keys[i + 1].prefix && members[keys[i].index].key == members[keys[i + 1].index].key) {
            keys[i].index = UINT32_MAX;
            --kept;
        }
    }
    result.members_.reserve(kept);
    for (std::size_t i = 0; i < count; ++i) {
        // Members are moved out of the caller's span, which is left holding moved-from members.
        if (keys[i].index != UINT32_MAX) result.members_.push_back(std::move(members[keys[i].index]));
    }
    return result;
}

Object Object::from_members(std::vector<Member> members) {
    // A strictly ascending list is already sorted and free of duplicates, so it is adopted without
    // sorting.
    if (strictly_ascending(members)) {
        Object result;
        result.members_ = std::move(members);
        return result;
    }
    return take_members(members);
}

namespace {

template <class Members>
auto lower_bound_key(Members& members, std::string_view key) {
    // Binary search over members_, valid only because members_ stays sorted by key.
    return std::lower_bound(members.begin(), members.end(), key,
                            [](const Member& member, std::string_view k) { return std::string_view(member.key) < k; });
}

}  // namespace

const Value* Object::find(std::string_view key) const noexcept {
    auto it = lower_bound_key(members_, key);
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) noexcept {
    auto it = lower_bound_key(members_, key);
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

void Object::insert_or_assign(std::string key, Value value) {
    // Inserting at the lower bound keeps members_ sorted and unique; an existing key keeps its
    // place and gets the new value.
    auto it = lower_bound_key(members_, key);
    if (it != members_.end() && it->key == key) {
        it->value = std::move(value);
    } else {
        members_.insert(it, Member{std::move(key), std::move(value)});
    }
}

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

Value Value::from_double(double value) noexcept {
    // JSON has no NaN or infinity, so those become null.
    if (!std::isfinite(value)) return Value();
    return Value(Number::from_f64(value));
}

void Value::destroy_owned() noexcept {
    // Ends only the owned member named by type_ and leaves type_ as it is; the caller must build a
    // new member before the value is used again.
    switch (type_) {
        case Type::String: string_.~basic_string(); break;
        case Type::Array: array_.~vector(); break;
        case Type::Object: object_.~Object(); break;
        default: break;
    }
}

// Expects no live owned member in *this. type_ is set last, so a copy that throws leaves the
// earlier type in place.
void Value::construct_from(const Value& other) {
    switch (other.type_) {
        case Type::Null: break;
        case Type::Bool: boolean_ = other.boolean_; break;
        case Type::Number: number_ = other.number_; break;
        case Type::String: new (&string_) std::string(other.string_); break;
        case Type::Array: new (&array_) Array(other.array_); break;
        case Type::Object: new (&object_) Object(other.object_); break;
    }
    type_ = other.type_;
}

Value::Value(const Value& other) : type_(Type::Null) { construct_from(other); }

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // Copying first means a throw leaves *this unchanged, and a source nested inside *this
        // survives the destroy.
        Value copy(other);
        destroy();
        construct_from(std::move(copy));
    }
    return *this;
}

bool Value::operator==(const Value& other) const {
    if (type_ != other.type_) return false;
    switch (type_) {
        case Type::Null: return true;
        case Type::Bool: return boolean_ == other.boolean_;
        case Type::Number: return number_ == other.number_;
        case Type::String: return string_ == other.string_;
        case Type::Array: return array_ == other.array_;
        // Objects compare member by member, which equals key-set equality only because both are
        // sorted and unique.
        case Type::Object: return object_ == other.object_;
    }
    return false;
}

}  // namespace morvex::json
