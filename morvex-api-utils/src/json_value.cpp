/*
 * Stores JSON numbers and values, keeping each object's members sorted by key and unique.
 * take_members sorts a list of member indices, keeps only the last member of each run of equal
 * keys, and moves those members out; find and insert_or_assign binary-search that order. Value is
 * a tagged union whose owned member is built with placement new and ended by destroy, which also
 * resets type_ to Null. The move paths leave their source Null, and both assignments build the new
 * contents in a temporary before destroying the old.
 */
#include "morvex/json/value.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace morvex::json {

bool Number::operator==(const Number& other) const noexcept {
    // A U64 5 and an I64 5 are not equal: the representations must match first.
    if (repr_ != other.repr_) return false;
    switch (repr_) {
        case Repr::U64: return u64_ == other.u64_;
        case Repr::I64: return i64_ == other.i64_;
        // Bitwise comparison: 0.0 and -0.0 differ, and a NaN equals a NaN with the same bits.
        case Repr::F64: return std::bit_cast<std::uint64_t>(f64_) == std::bit_cast<std::uint64_t>(other.f64_);
    }
    return false;
}

namespace {

// Members this small are ordered by insertion sort on their indices; larger
// objects use std::sort with the index as tie-breaker, which keeps it stable.
constexpr std::size_t kInsertionSortLimit = 24;
// Objects up to this size sort their index list on the stack.
constexpr std::size_t kSmallObject = 64;

bool strictly_ascending(std::span<const Member> members) {
    for (std::size_t i = 1; i < members.size(); ++i) {
        if (!(members[i - 1].key < members[i].key)) return false;
    }
    return true;
}

template <class Index>
void sort_indices(std::span<const Member> members, Index* order, std::size_t count) {
    // Index must hold count - 1; take_members uses 32-bit indices.
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<Index>(i);
    auto less = [&](Index a, Index b) {
        int c = members[a].key.compare(members[b].key);
        // Equal keys order by position, so the sort is stable and each run of equal keys lists
        // positions in ascending order.
        return c < 0 || (c == 0 && a < b);
    };
    if (count <= kInsertionSortLimit) {
        for (std::size_t i = 1; i < count; ++i) {
            Index current = order[i];
            std::size_t j = i;
            while (j > 0 && less(current, order[j - 1])) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = current;
        }
    } else {
        std::sort(order, order + count, less);
    }
}

}  // namespace

Object Object::take_members(std::span<Member> members) {
    Object result;
    result.members_.reserve(members.size());
    // Strictly ascending input is already sorted and unique, so the members move over in order
    // with no index sort.
    if (strictly_ascending(members)) {
        for (Member& member : members) result.members_.push_back(std::move(member));
        return result;
    }
    const std::size_t count = members.size();
    // Up to kSmallObject indices live on the stack; only larger objects allocate the index vector.
    std::uint32_t small_order[kSmallObject];
    std::vector<std::uint32_t> large_order;
    std::uint32_t* order = small_order;
    if (count > kSmallObject) {
        large_order.resize(count);
        order = large_order.data();
    }
    sort_indices(members, order, count);
    // Within a run of equal keys the indices ascend, so the run's last index
    // is the member that came last in the text.
    for (std::size_t i = 0; i < count; ++i) {
        // Example: keys "a", "b", "a" at positions 0, 1, 2 sort to 0, 2, 1; position 0 is not last
        // of its run, so "a" comes from position 2, then "b".
        bool last_of_run = i + 1 == count || members[order[i]].key != members[order[i + 1]].key;
        if (last_of_run) result.members_.push_back(std::move(members[order[i]]));
    }
    // Returns the spare capacity that the reserve for every member left once duplicates were
    // dropped.
    result.members_.shrink_to_fit();
    return result;
}

Object Object::from_members(std::vector<Member> members) {
    // Ascending input is adopted as it is, so no member is moved one by one.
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
    // Binary search on members_, correct only because members_ stays sorted by key.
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
    // place and takes the new value.
    auto it = lower_bound_key(members_, key);
    if (it != members_.end() && it->key == key) {
        it->value = std::move(value);
    } else {
        members_.insert(it, Member{std::move(key), std::move(value)});
    }
}

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

Value Value::from_double(double value) noexcept {
    // JSON cannot hold NaN or infinity, so those become null.
    if (!std::isfinite(value)) return Value();
    return Value(Number::from_f64(value));
}

void Value::destroy() noexcept {
    switch (type_) {
        case Type::String: string_.~basic_string(); break;
        case Type::Array: array_.~vector(); break;
        case Type::Object: object_.~Object(); break;
        default: break;
    }
    // Resetting to Null lets construct_from, or a second destroy, follow safely.
    type_ = Type::Null;
}

// Expects *this to hold no live owned member. type_ is set only after the copy, so a throw leaves
// the previous type.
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

void Value::construct_from(Value&& other) noexcept {
    switch (other.type_) {
        case Type::Null: break;
        case Type::Bool: boolean_ = other.boolean_; break;
        case Type::Number: number_ = other.number_; break;
        case Type::String: new (&string_) std::string(std::move(other.string_)); break;
        case Type::Array: new (&array_) Array(std::move(other.array_)); break;
        case Type::Object: new (&object_) Object(std::move(other.object_)); break;
    }
    type_ = other.type_;
    // The source ends as Null, not merely moved-from.
    other.destroy();
}

Value::Value(const Value& other) : type_(Type::Null) { construct_from(other); }

// Starting as Null meets construct_from's precondition.
Value::Value(Value&& other) noexcept : type_(Type::Null) { construct_from(std::move(other)); }

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // The copy is made before destroy, so a throw leaves *this unchanged and a source inside
        // *this stays intact.
        Value copy(other);
        destroy();
        construct_from(std::move(copy));
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        // The source may live inside this value (v = std::move(v.as_array()[0])).
        Value moved(std::move(other));
        // The contents now sit in moved, so destroying *this cannot destroy the source.
        destroy();
        construct_from(std::move(moved));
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
        // Objects compare member by member; this equals key-set equality because both sides are
        // sorted and unique.
        case Type::Object: return object_ == other.object_;
    }
    return false;
}

}  // namespace morvex::json
