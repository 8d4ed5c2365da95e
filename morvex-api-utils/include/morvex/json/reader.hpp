// The strict pull reader. It walks one input from the front, keeps only the
// byte offset, and records the first failure with the offset it belongs to;
// line and column are derived only when the error is taken.
//
// The typed reads below are the building blocks of the record routines in
// record.hpp. Each one reads a whole value of its kind, and each failure
// ends the reading: after a read returned false, only error() is meaningful.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "morvex/json/builder.hpp"
#include "morvex/json/shape_memory.hpp"
#include "morvex/json/value.hpp"

namespace morvex::json {

enum class Input : std::uint8_t {
    Bytes,  // raw bytes (a GET body): every text that is read must be valid UTF-8
    Text,   // known to be valid UTF-8 (a decoded POST body, a query document)
};

struct ReadError {
    std::string message;  // without the position
    std::size_t offset = 0;
    std::size_t line = 0;
    std::size_t column = 0;

    // "{message} at line {line} column {column}"
    std::string text() const;
};

// What a read wanted, for "invalid type: {found}, expected {text}{name}".
struct Expected {
    std::string_view text;
    std::string_view name = {};
};

// One accepted spelling of an enumeration and the variant it stands for.
struct EnumSpelling {
    std::string_view text;
    int variant;
};

class Reader {
public:
    // At most this many arrays and objects may be open at once.
    static constexpr int kMaxDepth = 127;

    Reader(std::string_view input, Input mode) noexcept;
    // Shares `shapes` with other reads; it must outlive the reader.
    Reader(std::string_view input, Input mode, ShapeMemory& shapes) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool failed() const noexcept { return failed_; }
    // The read failed because a builder asked to stop (error() has no message).
    bool stopped() const noexcept { return stopped_; }
    // The first failure with its line and column. Precondition: failed().
    ReadError error() const;

    // After the top-level value: only whitespace may be left.
    bool finish();

    // ---- Typed reads. Each skips leading whitespace first.
    // A JSON string; the view is valid until the next read.
    bool read_string(std::string_view& out, Expected expected = {"a string"});
    bool read_string(std::string& out);
    bool read_bool(bool& out);
    bool read_i64(std::int64_t& out);
    bool read_value(Value& out);
    bool read_object(Object& out);  // a map from text to any value
    bool skip_value();              // form-checked only, with no depth limit
    // The same values as read_value and read_object, handed to a builder
    // piece by piece instead; the same input fails with the same error.
    bool build_value(Builder& builder);
    bool build_object(Builder& builder);
    // 1: "null" was read; 0: something else follows (nothing consumed); -1: failed.
    int read_null();
    // An enumeration as "spelling" or {"spelling": null}; `listed` names the
    // variants in the "unknown variant" message.
    bool read_enum(std::span<const EnumSpelling> spellings, std::span<const std::string_view> listed, int& variant);

    // ---- Arrays and objects, for the record and list routines.
    enum class Opened : std::uint8_t { Failed, Array, Object };
    Opened open(bool array_allowed, bool object_allowed, Expected expected);
    // 1: an element follows; 0: the array ends here; -1: failed.
    int next_element(bool& first);
    bool close_array();
    // 1: a key follows; 0: the object ends here; -1: failed.
    int next_key(bool& first);
    // The key text; the view is valid until the next read.
    bool read_key(std::string_view& key);
    bool read_colon();
    bool close_object();

    // ---- An input that arrives in parts (see page_feeder.hpp).
    std::size_t position() const noexcept { return pos_; }
    // The same input with more bytes after it, possibly at another address.
    void extend(std::string_view longer) noexcept {
        data_ = longer.data();
        size_ = longer.size();
    }
    // Passes over one whole value, from the read position to `end`, that
    // another reader of the same input read before, in the same state.
    void pass_read_value(std::size_t end) noexcept { pos_ = end; }

    // A failure that takes its position from fix_position().
    void fail_unpositioned(std::string message);
    // Gives a failure without a position the current offset.
    void fix_position() noexcept;

private:
    // The next byte after whitespace (consumed), or -1 at the end.
    int peek_token() noexcept {
        while (pos_ < size_) {
            const auto c = static_cast<unsigned char>(data_[pos_]);
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c;
            ++pos_;
        }
        return -1;
    }
    bool fail_at(std::string_view message, std::size_t offset);
    bool fail_here(std::string_view message) { return fail_at(message, pos_); }
    // "Peeked": the offset includes the byte looked at but not consumed.
    bool fail_peeked(std::string_view message) { return fail_at(message, pos_ < size_ ? pos_ + 1 : size_); }
    int fail_peeked_int(std::string_view message) {
        fail_peeked(message);
        return -1;
    }
    bool enter();  // depth check for an opening bracket at pos_, then consumes it
    void leave() noexcept { ++remaining_depth_; }

    bool expect_literal(std::string_view rest);
    bool parse_number(Number& out);
    bool parse_double(std::size_t start, bool negative, Number& out);
    bool parse_string(std::string_view& out);
    bool parse_escape();
    bool parse_unicode_escape();
    bool decode_hex4(std::uint16_t& out);
    bool skip_number();
    bool skip_string();
    bool skip_escape();
    bool read_value_into(Value& out);
    bool read_into_slot(std::vector<Value>& stack, std::size_t slot);
    bool read_array_body(Value& out);
    bool read_object_body(Object& out);
    using ObjectShape = ShapeMemory::Shape;
    static constexpr std::size_t kShapeSlots = ShapeMemory::kSlots;
    static constexpr std::size_t kMaxShapeKeys = ShapeMemory::kMaxKeys;
    ObjectShape* shape_for_key(std::size_t index, const ObjectShape* like) noexcept;
    ObjectShape* turn_at(std::size_t index, ObjectShape& like) noexcept;
    // The members that follow a known key sequence, each value handed to
    // `make`: a MemberPlacer (the value path) or a MemberBuilder.
    template <class Make>
    std::size_t read_predicted_members(ObjectShape*& shape, bool& ok, Make make);
    struct MemberPlacer;
    struct MemberBuilder;
    // An object's next member when read the general way: 1 with its key
    // read and the colon passed, 0 at the closing '}', -1 failed.
    int next_member_key(bool& first, std::string_view& key);
    // The shape the object at the read position (a key's quote) may follow.
    ObjectShape* shape_here() noexcept {
        ObjectShape* latest = latest_shape_here();
        return latest != nullptr ? latest : shape_for_key(0, nullptr);
    }
    // Keeps a shape from being replaced while an object is read with it; it
    // follows the reader to another shape when the object turns out to be
    // of another kind.
    struct ShapeInUse {
        ObjectShape*& shape;
        explicit ShapeInUse(ObjectShape*& in_use) noexcept : shape(in_use) { ++shape->readers; }
        ShapeInUse(const ShapeInUse&) = delete;
        ShapeInUse& operator=(const ShapeInUse&) = delete;
        ~ShapeInUse() { --shape->readers; }
    };
    // The new shape's id, or 0 when the sequence is not kept. `sorted`, when
    // given, is the keys' order by bytes, none repeated; `plain_keys`, that
    // every key was read without an escape (so holds no quote, backslash or
    // control byte).
    std::uint64_t learn_shape(std::span<const std::string_view> keys, std::span<const std::uint32_t> sorted = {},
                              bool plain_keys = false);
    void mark_used(ObjectShape& shape) noexcept;
    // mark_used() for an object read with a shape learnt before it.
    void mark_reused(ObjectShape& shape) noexcept;
    // shape_for_key(0, nullptr) when the shape used last matches, or null.
    ObjectShape* latest_shape_here() noexcept;
    bool read_enum_name(std::string_view name, std::span<const EnumSpelling> spellings,
                        std::span<const std::string_view> listed, int& variant);
    void invalid_type(Expected expected);

    // Passes a builder's answer on; false (stop) fails the read.
    bool carry_on(bool builder_went_on);
    bool build_array_body(Builder& builder);
    bool build_object_body(Builder& builder);
    void push_key(std::string_view key);
    std::span<const std::uint32_t> member_order(std::size_t base, std::size_t count);

    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    int remaining_depth_ = kMaxDepth + 1;
    Input mode_;

    bool failed_ = false;
    bool stopped_ = false;
    std::size_t error_offset_ = 0;
    std::string error_message_;

    std::string scratch_;               // unescaped text of the current string
    std::vector<Value> value_stack_;    // elements of the arrays being read
    std::vector<Member> member_stack_;  // members of the objects being read
    // Keys of the objects being built (kept in place so their storage is
    // reused), and the member order handed to the builder.
    std::vector<std::string> key_stack_;
    std::size_t key_count_ = 0;
    std::vector<std::uint32_t> order_scratch_;

    ShapeMemory own_shapes_;
    ShapeMemory& shapes_;
    std::string skip_frames_;           // '[' and '{' open in a skipped value

    // ---- Helpers of the value-building path.
    bool fail_number(const char* at, std::string_view message);
    static void move_members(std::vector<Member>& members, std::size_t count, const ObjectShape& from,
                             const ObjectShape& to);
    bool read_text_into(Value& out);
    bool read_number_into(Value& out);
};

// Reads one whole text as a value.
std::expected<Value, ReadError> parse_value(std::string_view input, Input mode);

}  // namespace morvex::json
