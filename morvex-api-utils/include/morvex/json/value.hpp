// The JSON value: null, boolean, number, text, array or object.
//
// A number is exactly one of an unsigned 64-bit integer (every non-negative
// integer), a signed 64-bit integer (negative values only) or a finite double.
// Object members are unique and held in ascending byte order of their keys.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace morvex::json {

class Number {
public:
    enum class Repr : std::uint8_t { U64, I64, F64 };

    constexpr Number() noexcept : repr_(Repr::U64), u64_(0) {}
    static constexpr Number from_u64(std::uint64_t value) noexcept { return Number(value); }
    // Non-negative values are held as unsigned, like every reader-made integer.
    static constexpr Number from_i64(std::int64_t value) noexcept {
        return value >= 0 ? Number(static_cast<std::uint64_t>(value)) : Number(value);
    }
    // Precondition: finite (Value::from_double turns the others into null).
    static constexpr Number from_f64(double value) noexcept { return Number(value); }

    constexpr Repr repr() const noexcept { return repr_; }
    constexpr bool is_integer() const noexcept { return repr_ != Repr::F64; }
    constexpr std::uint64_t u64() const noexcept { return u64_; }
    constexpr std::int64_t i64() const noexcept { return i64_; }
    constexpr double f64() const noexcept { return f64_; }

    // Same representation and the same bits (so -0.0 differs from 0.0).
    bool operator==(const Number& other) const noexcept;

private:
    explicit constexpr Number(std::uint64_t v) noexcept : repr_(Repr::U64), u64_(v) {}
    explicit constexpr Number(std::int64_t v) noexcept : repr_(Repr::I64), i64_(v) {}
    explicit constexpr Number(double v) noexcept : repr_(Repr::F64), f64_(v) {}

    Repr repr_;
    union {
        std::uint64_t u64_;
        std::int64_t i64_;
        double f64_;
    };
};

class Value;
struct Member;
using Array = std::vector<Value>;

// Members sorted by key in ascending byte order, keys unique.
class Object {
public:
    using const_iterator = std::vector<Member>::const_iterator;

    Object() noexcept = default;
    // Sorts the members by key; of repeated keys the last one wins.
    static Object from_members(std::vector<Member> members);
    // Same, moving the members out of a range the caller keeps owning.
    static Object take_members(std::span<Member> members);

    std::size_t size() const noexcept;
    bool empty() const noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;
    const std::vector<Member>& members() const noexcept { return members_; }

    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;
    void insert_or_assign(std::string key, Value value);

    bool operator==(const Object& other) const;

private:
    friend class Reader;
    friend class ValueBuilder;  // takes the members in the order the reader gives

    std::vector<Member> members_;
};

class Value {
public:
    enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

    Value() noexcept : type_(Type::Null) {}
    Value(std::nullptr_t) noexcept : type_(Type::Null) {}
    Value(bool value) noexcept : type_(Type::Bool), boolean_(value) {}
    // Integers and doubles go through Number or from_double, never through bool.
    template <class T>
        requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
    Value(T) = delete;
    Value(Number value) noexcept : type_(Type::Number), number_(value) {}
    Value(std::string value) noexcept : type_(Type::String), string_(std::move(value)) {}
    Value(std::string_view value) : Value(std::string(value)) {}
    Value(const char* value) : Value(std::string(value)) {}
    Value(Array value) noexcept : type_(Type::Array), array_(std::move(value)) {}
    Value(Object value) noexcept;  // defined below, where Member is complete
    // A NaN or infinite double has no JSON form and becomes null.
    static Value from_double(double value) noexcept;

    Value(const Value& other);
    Value(Value&& other) noexcept : type_(Type::Null) { construct_from(std::move(other)); }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { destroy(); }

    Type type() const noexcept { return type_; }
    bool is_null() const noexcept { return type_ == Type::Null; }
    bool is_bool() const noexcept { return type_ == Type::Bool; }
    bool is_number() const noexcept { return type_ == Type::Number; }
    bool is_string() const noexcept { return type_ == Type::String; }
    bool is_array() const noexcept { return type_ == Type::Array; }
    bool is_object() const noexcept { return type_ == Type::Object; }

    // Checked access: nullptr when the value has another type.
    const bool* if_bool() const noexcept { return is_bool() ? &boolean_ : nullptr; }
    const Number* if_number() const noexcept { return is_number() ? &number_ : nullptr; }
    const std::string* if_string() const noexcept { return is_string() ? &string_ : nullptr; }
    const Array* if_array() const noexcept { return is_array() ? &array_ : nullptr; }
    Array* if_array() noexcept { return is_array() ? &array_ : nullptr; }
    const Object* if_object() const noexcept { return is_object() ? &object_ : nullptr; }
    Object* if_object() noexcept { return is_object() ? &object_ : nullptr; }

    // Unchecked access; the type must match.
    bool as_bool() const noexcept { return boolean_; }
    const Number& as_number() const noexcept { return number_; }
    const std::string& as_string() const noexcept { return string_; }
    const Array& as_array() const noexcept { return array_; }
    Array& as_array() noexcept { return array_; }
    const Object& as_object() const noexcept { return object_; }
    Object& as_object() noexcept { return object_; }

    // Structural equality; numbers compare by representation and bits.
    bool operator==(const Value& other) const;

private:
    friend class Reader;

    // Values are moved often while a tree is built and freed once; the
    // scalar kinds and texts, the most common leaves, never leave the header.
    static constexpr bool owns_memory(Type type) noexcept { return type >= Type::String; }
    void destroy() noexcept {
        if (type_ == Type::String) {
            string_.~basic_string();
        } else if (owns_memory(type_)) {
            destroy_owned();
        }
        type_ = Type::Null;
    }
    void destroy_owned() noexcept;
    void construct_from(const Value& other);
    void construct_from(Value&& other) noexcept;

    Type type_;
    union {
        bool boolean_;
        Number number_;
        std::string string_;
        Array array_;
        Object object_;
    };
};

struct Member {
    std::string key;
    Value value;

    bool operator==(const Member& other) const = default;
};

inline void Value::construct_from(Value&& other) noexcept {
    switch (other.type_) {
        case Type::Null: break;
        case Type::Bool: boolean_ = other.boolean_; break;
        case Type::Number: number_ = other.number_; break;
        case Type::String: new (&string_) std::string(std::move(other.string_)); break;
        case Type::Array: new (&array_) Array(std::move(other.array_)); break;
        case Type::Object: new (&object_) Object(std::move(other.object_)); break;
    }
    type_ = other.type_;
    other.destroy();
}

inline Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        // The source may live inside this value (v = std::move(v.as_array()[0])).
        Value moved(std::move(other));
        destroy();
        construct_from(std::move(moved));
    }
    return *this;
}

inline Value::Value(Object value) noexcept : type_(Type::Object), object_(std::move(value)) {}

inline std::size_t Object::size() const noexcept { return members_.size(); }
inline bool Object::empty() const noexcept { return members_.empty(); }
inline Object::const_iterator Object::begin() const noexcept { return members_.begin(); }
inline Object::const_iterator Object::end() const noexcept { return members_.end(); }

}  // namespace morvex::json
