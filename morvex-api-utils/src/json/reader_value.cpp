// Building JSON values. Elements and members of open containers wait on two
// stacks shared by the whole read, so each finished container is allocated
// once at its final size; the stacks themselves are reused across containers.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "json/messages.hpp"
#include "json/predicted_members.hpp"
#include "json/scan.hpp"
#include "morvex/json/reader.hpp"
#include "text/ascii.hpp"

namespace morvex::json {

bool Reader::read_value(Value& out) {
    out.destroy();
    return read_value_into(out);
}

// After the opening quote; builds the text in place in `out`, which is null.
inline bool Reader::read_text_into(Value& out) {
    std::string_view text;
    if (!parse_string(text)) return false;
    // Constructed at its exact size when it does not fit in place.
    // Not constexpr: some compilers cannot evaluate a string at compile time.
    const std::size_t in_place = std::string().capacity();
    if (text.size() > in_place) {
        new (&out.string_) std::string(text);
    } else {
        new (&out.string_) std::string();
        detail::assign_text(out.string_, text.data(), text.size());
    }
    out.type_ = Value::Type::String;
    return true;
}

// At a '-' or a digit; builds the number in place in `out`, which is null.
inline bool Reader::read_number_into(Value& out) {
    new (&out.number_) Number();
    out.type_ = Value::Type::Number;
    return parse_number(out.number_);
}

// Builds the value in place in `out`, which is null.
bool Reader::read_value_into(Value& out) {
    const int c = peek_token();
    switch (c) {
        case -1: return fail_peeked(msg::kEofValue);
        case 'n': ++pos_; return expect_literal("ull");
        case 't':
            ++pos_;
            out.boolean_ = true;
            out.type_ = Value::Type::Bool;
            return expect_literal("rue");
        case 'f':
            ++pos_;
            out.boolean_ = false;
            out.type_ = Value::Type::Bool;
            return expect_literal("alse");
        case '"': ++pos_; return read_text_into(out);
        case '[': return read_array_body(out);
        case '{': {
            if (!enter()) return false;
            new (&out.object_) Object();
            out.type_ = Value::Type::Object;
            return read_object_body(out.object_);
        }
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
        case '9': return read_number_into(out);
        default: return fail_peeked(msg::kExpectedValue);
    }
}

// Scalars are read straight into their slot on the stack; a nested array or
// object may grow (and move) the stacks, so it is read aside and moved in.
bool Reader::read_into_slot(std::vector<Value>& stack, std::size_t slot) {
    const int c = peek_token();
    if (c != '[' && c != '{') return read_value_into(stack[slot]);
    Value nested;
    if (!read_value_into(nested)) return false;
    stack[slot].construct_from(std::move(nested));
    return true;
}

bool Reader::read_array_body(Value& out) {
    if (!enter()) return false;
    const std::size_t base = value_stack_.size();
    bool first = true;
    for (;;) {
        // The common forms inline; anything else goes to next_element from
        // the same position for its exact error.
        int c = peek_token();
        if (c == ']') break;
        if (first) {
            if (c < 0) {
                next_element(first);
                return false;
            }
            first = false;
        } else {
            const std::size_t comma = pos_;
            if (c == ',') {
                ++pos_;
                c = peek_token();
            }
            if (comma == pos_ || c == ']' || c < 0) {
                pos_ = comma;
                next_element(first);
                return false;
            }
        }
        const std::size_t slot = value_stack_.size();
        value_stack_.emplace_back();
        if (!read_into_slot(value_stack_, slot)) return false;
    }
    ++pos_;  // the ']'
    leave();
    const auto from = value_stack_.begin() + static_cast<std::ptrdiff_t>(base);
    new (&out.array_) Array(std::make_move_iterator(from), std::make_move_iterator(value_stack_.end()));
    out.type_ = Value::Type::Array;
    value_stack_.erase(from, value_stack_.end());
    return true;
}

// The value path's part of the walk: each value read into its final place,
// by key order, in the object's members.
struct Reader::MemberPlacer {
    std::vector<Member>& members;
    Member* placed = nullptr;
    Member* member = nullptr;  // the one being read

    void start(const ObjectShape& shape) {
        members.resize(shape.keys.size());
        placed = members.data();
    }

    void reshape(std::size_t count, const ObjectShape& from, const ObjectShape& to) {
        move_members(members, count, from, to);
        placed = members.data();
    }

    void key(const std::string& key, std::uint32_t slot) {
        member = &placed[slot];
        detail::assign_text(member->key, key.data(), key.size());
    }

    bool value(Reader& reader, std::size_t at, char c) {
        // Texts and numbers, most values, without the general dispatch.
        if (c == '"') {
            reader.pos_ = at + 1;
            return reader.read_text_into(member->value);
        }
        reader.pos_ = at;
        if (c == '-' || ascii::is_digit(c)) return reader.read_number_into(member->value);
        return reader.read_value_into(member->value);
    }
};

// The first `count` members, placed by `from`, to their places by `to`
// (whose first keys are the same). The vector is reused when it is large
// enough.
void Reader::move_members(std::vector<Member>& members, std::size_t count, const ObjectShape& from,
                          const ObjectShape& to) {
    constexpr std::size_t kHeld = 4;
    if (count <= kHeld && to.keys.size() <= members.capacity()) {
        Member held[kHeld];
        for (std::size_t k = 0; k < count; ++k) held[k] = std::move(members[from.slot[k]]);
        members.clear();
        members.resize(to.keys.size());
        for (std::size_t k = 0; k < count; ++k) members[to.slot[k]] = std::move(held[k]);
        return;
    }
    std::vector<Member> moved(to.keys.size());
    for (std::size_t k = 0; k < count; ++k) moved[to.slot[k]] = std::move(members[from.slot[k]]);
    members.swap(moved);
}

// After the '{' (depth already counted); reads the members and the '}'.
bool Reader::read_object_body(Object& out) {
    const std::size_t base = member_stack_.size();
    bool first = true;
    if (peek_token() == '"') {
        if (ObjectShape* shape = shape_here()) {
            // Nested objects may learn shapes meanwhile; this one must stay.
            ShapeInUse in_use(shape);
            std::vector<Member>& members = out.members_;
            members.clear();
            MemberPlacer placer{members};
            bool ok = true;
            const std::size_t read = read_predicted_members(shape, ok, placer);
            if (!ok) return false;
            if (read == shape->keys.size() && peek_token() == '}') {
                mark_used(*shape);
                return close_object();
            }
            // Carry on from here the slow way with what was read.
            for (std::size_t k = 0; k < read; ++k) member_stack_.push_back(std::move(members[shape->slot[k]]));
            members.clear();
            first = read == 0;
        }
    }
    for (;;) {
        std::string_view key;
        const int more = next_member_key(first, key);
        if (more < 0) return false;
        if (more == 0) break;
        const std::size_t slot = member_stack_.size();
        detail::assign_text(member_stack_.emplace_back().key, key.data(), key.size());
        const int c = peek_token();
        if (c != '[' && c != '{') {
            if (!read_value_into(member_stack_[slot].value)) return false;
        } else {
            Value nested;
            if (!read_value_into(nested)) return false;
            member_stack_[slot].value.construct_from(std::move(nested));
        }
    }
    if (!close_object()) return false;
    auto members = std::span<Member>(member_stack_).subspan(base);
    if (members.size() <= kMaxShapeKeys) {
        std::string_view keys[kMaxShapeKeys];
        for (std::size_t i = 0; i < members.size(); ++i) keys[i] = members[i].key;
        learn_shape({keys, members.size()});
    }
    out = Object::take_members(members);
    member_stack_.erase(member_stack_.begin() + static_cast<std::ptrdiff_t>(base), member_stack_.end());
    return true;
}

bool Reader::read_object(Object& out) {
    if (open(false, true, {"a map"}) == Opened::Failed) return false;
    return read_object_body(out);
}

std::expected<Value, ReadError> parse_value(std::string_view input, Input mode) {
    Reader reader(input, mode);
    Value value;
    if (!reader.read_value(value) || !reader.finish()) return std::unexpected(reader.error());
    return value;
}

}  // namespace morvex::json
