// Building JSON values. Elements and members of open containers wait on two
// stacks shared by the whole read, so each finished container is allocated
// once at its final size; the stacks themselves are reused across containers.
#include <iterator>

#include "json_messages.hpp"
#include "morvex/json/reader.hpp"

namespace morvex::json {

bool Reader::read_value(Value& out) {
    const int c = peek_token();
    switch (c) {
        // -1 from peek_token is end of input.
        case -1: return fail_peeked(msg::kEofValue);
        case 'n':
            // The first letter is consumed here; expect_literal checks the rest.
            ++pos_;
            out = Value();
            return expect_literal("ull");
        case 't':
            ++pos_;
            out = Value(true);
            return expect_literal("rue");
        case 'f':
            ++pos_;
            out = Value(false);
            return expect_literal("alse");
        case '"': {
            ++pos_;
            std::string_view text;
            if (!parse_string(text)) return false;
            // The view from parse_string is copied into an owned string before the value keeps it.
            out = Value(std::string(text));
            return true;
        }
        // read_array_body calls enter() itself, while for '{' read_value calls it before
        // read_object_body.
        case '[': return read_array_body(out);
        case '{': {
            if (!enter()) return false;
            Object object;
            if (!read_object_body(object)) return false;
            out = Value(std::move(object));
            return true;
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
        case '9': {
            Number number;
            if (!parse_number(number)) return false;
            out = Value(number);
            return true;
        }
        default: return fail_peeked(msg::kExpectedValue);
    }
}

bool Reader::read_array_body(Value& out) {
    if (!enter()) return false;
    const std::size_t base = value_stack_.size();
    bool first = true;
    for (;;) {
        // next_element returns below 0 on error, 0 at the end of the array and above 0 when
        // another element follows.
        const int more = next_element(first);
        if (more < 0) return false;
        if (more == 0) break;
        // Read into a local: nested arrays may grow (and move) the stack.
        Value element;
        if (!read_value(element)) return false;
        value_stack_.push_back(std::move(element));
    }
    if (!close_array()) return false;
    // Elements above base belong to this array; nested arrays have already pushed and erased their
    // own above it, so the stack is back to base plus this array's elements.
    Array array(std::make_move_iterator(value_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                std::make_move_iterator(value_stack_.end()));
    value_stack_.erase(value_stack_.begin() + static_cast<std::ptrdiff_t>(base), value_stack_.end());
    out = Value(std::move(array));
    return true;
}

// After the '{' (depth already counted); reads the members and the '}'.
bool Reader::read_object_body(Object& out) {
    const std::size_t base = member_stack_.size();
    bool first = true;
    for (;;) {
        // Same three-way result as next_element: error, end of object, or another key.
        const int more = next_key(first);
        if (more < 0) return false;
        if (more == 0) break;
        std::string_view key_text;
        if (!read_key(key_text)) return false;
        // The key is copied into an owned string before the colon and value are read.
        std::string key(key_text);
        if (!read_colon()) return false;
        Value value;
        if (!read_value(value)) return false;
        member_stack_.push_back(Member{std::move(key), std::move(value)});
    }
    if (!close_object()) return false;
    auto members = std::span<Member>(member_stack_).subspan(base);
    // take_members moves the members out, sorting them and keeping the last of any duplicate key,
    // before the moved-from entries are erased.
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
    // A value alone is not enough: finish() must also succeed, and either failure returns the
    // reader's error.
    if (!reader.read_value(value) || !reader.finish()) return std::unexpected(reader.error());
    return value;
}

}  // namespace morvex::json
