/*
 * Builds Value trees from a stream of parse events. Scalars and finished containers go to done_
 * when no container is open and to pending_ otherwise; closing a container moves its trailing
 * children off pending_ into a single Array or Object, which is then pushed one level up. Example
 * for [1,[2,3]]: 1, 2 and 3 wait on pending_, end_array(2) folds 2 and 3, and end_array(2) folds 1
 * with that array into done_.
 */
#include "morvex/json/value_builder.hpp"

#include <iterator>

namespace morvex::json {

bool ValueBuilder::push(Value value) {
    if (depth_ == 0) {
        done_.push_back(std::move(value));
    } else {
        pending_.push_back(std::move(value));
    }
    return true;
}

bool ValueBuilder::null() { return push(Value()); }
bool ValueBuilder::boolean(bool value) { return push(Value(value)); }
bool ValueBuilder::number(const Number& value) { return push(Value(value)); }
bool ValueBuilder::string(std::string_view text) { return push(Value(text)); }

bool ValueBuilder::begin_array() {
    ++depth_;
    return true;
}

bool ValueBuilder::end_array(std::size_t count) {
    // count must not exceed the values pending; those last count values are this array's elements,
    // in order.
    const auto from = pending_.end() - static_cast<std::ptrdiff_t>(count);
    Array array(std::make_move_iterator(from), std::make_move_iterator(pending_.end()));
    pending_.erase(from, pending_.end());
    --depth_;
    return push(Value(std::move(array)));
}

bool ValueBuilder::begin_object() {
    ++depth_;
    return true;
}

bool ValueBuilder::end_object(std::span<const std::string> keys, std::span<const std::uint32_t> order,
                              std::uint64_t) {
    // The object's values are the last keys.size() pending values; base is where they start.
    const std::size_t base = pending_.size() - keys.size();
    std::vector<Member> members;
    members.reserve(order.size());
    // order lists positions into keys and the pending values; the members come out in that order,
    // and pending values it skips are dropped by the resize.
    for (const std::uint32_t i : order) members.push_back(Member{keys[i], std::move(pending_[base + i])});
    pending_.resize(base);
    --depth_;
    // Kept as given (sorted and unique by the reader's word), so that a
    // wrong order shows instead of being mended here.
    Object object;
    object.members_ = std::move(members);
    return push(Value(std::move(object)));
}

}  // namespace morvex::json
