// Typed records and enumerations over the reader and writer.
//
// A record declares its members once, in a RecordInfo specialization:
//
//   template <> struct json::RecordInfo<Organization> {
//       static constexpr std::string_view name = "Organization";
//       static constexpr std::tuple fields{
//           json::field("created", &Organization::created),
//           json::field_omitted_when_absent("label", &Organization::label), ...};
//   };
//
// A member of type std::optional<T> is optional (absent or null reads as no
// value); every other member is required. The declared order is the order of
// the array form, of writing and of the debug rendering. One generic routine
// then reads the record from its object or array form, writes it as compact
// JSON, turns it into a json::Value and renders it for logs.
//
// An enumeration declares, in EnumInfo, its variants (written and debug
// forms, indexed by the enumerator's value), the spellings it accepts when
// read, and the spellings listed in the "unknown variant" message.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "morvex/error.hpp"
#include "morvex/json/builder.hpp"
#include "morvex/json/debug.hpp"
#include "morvex/json/escape.hpp"
#include "morvex/json/number_format.hpp"
#include "morvex/json/reader.hpp"
#include "morvex/json/value.hpp"
#include "morvex/json/writer.hpp"

namespace morvex::json {

// How a member without value is written (and turned into a Value).
enum class Absent : std::uint8_t { Null, Omitted };

template <class R, class T, Absent A = Absent::Null, bool Written = true>
struct Field {
    using value_type = T;
    static constexpr Absent absent = A;
    static constexpr bool written = Written;

    std::string_view name;
    T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member) {
    return {name, member};
}
template <class R, class T>
constexpr Field<R, T, Absent::Omitted> field_omitted_when_absent(std::string_view name, T R::*member) {
    return {name, member};
}
// Shown in the debug rendering only; never written or turned into a Value.
template <class R, class T>
constexpr Field<R, T, Absent::Null, false> field_not_written(std::string_view name, T R::*member) {
    return {name, member};
}

template <class R>
struct RecordInfo {};

struct EnumVariant {
    std::string_view written;
    std::string_view debug;
};

template <class E>
struct EnumInfo {};

template <class T>
concept Record = requires {
    RecordInfo<T>::name;
    RecordInfo<T>::fields;
};

template <class T>
concept Enumeration = std::is_enum_v<T> && requires { EnumInfo<T>::variants; };

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// read(Reader&, T&) / write(std::string&, const T&) / to_value(const T&) /
// debug(std::string&, const T&) for every kind a record member can have.
template <class T>
struct Codec;

namespace detail {
std::string duplicate_field_message(std::string_view name);
std::string missing_field_message(std::string_view name);
std::string invalid_length_message(std::size_t found, std::string_view record, std::size_t expected);
}  // namespace detail

namespace detail {

// A JSON array whose elements `read_element` reads one by one.
template <class ReadElement>
bool read_sequence(Reader& reader, ReadElement&& read_element) {
    if (reader.open(true, false, {"a sequence"}) == Reader::Opened::Failed) return false;
    bool ok = true;
    bool first = true;
    for (;;) {
        const int more = reader.next_element(first);
        if (more <= 0) {
            ok = more == 0;
            break;
        }
        if (!read_element()) {
            ok = false;
            break;
        }
    }
    // The closing check runs even after a failed element (the first
    // failure is kept); it moves the position of unpositioned errors.
    const bool closed = reader.close_array();
    ok = ok && closed;
    if (!ok) reader.fix_position();
    return ok;
}

}  // namespace detail

template <>
struct Codec<std::string> {
    static bool read(Reader& reader, std::string& out) { return reader.read_string(out); }
    static void write(std::string& out, const std::string& value) { append_json_string(out, value); }
    static Value to_value(const std::string& value) { return Value(value); }
    static void debug(std::string& out, const std::string& value) { append_debug_quoted(out, value); }
};

template <>
struct Codec<bool> {
    static bool read(Reader& reader, bool& out) { return reader.read_bool(out); }
    static void write(std::string& out, bool value) { out += value ? "true" : "false"; }
    static Value to_value(bool value) { return Value(value); }
    static void debug(std::string& out, bool value) { out += value ? "true" : "false"; }
};

template <>
struct Codec<std::int64_t> {
    static bool read(Reader& reader, std::int64_t& out) { return reader.read_i64(out); }
    static void write(std::string& out, std::int64_t value) { append_number(out, Number::from_i64(value)); }
    static Value to_value(std::int64_t value) { return Value(Number::from_i64(value)); }
    static void debug(std::string& out, std::int64_t value) { append_number(out, Number::from_i64(value)); }
};

template <>
struct Codec<Value> {
    static bool read(Reader& reader, Value& out) { return reader.read_value(out); }
    static void write(std::string& out, const Value& value) { append_json(out, value); }
    static Value to_value(const Value& value) { return value; }
    static void debug(std::string& out, const Value& value) { append_debug(out, value); }
};

// A map from text to any value (a result item).
template <>
struct Codec<Object> {
    static bool read(Reader& reader, Object& out) { return reader.read_object(out); }
    static void write(std::string& out, const Object& value) { append_json(out, value); }
    static Value to_value(const Object& value) { return Value(value); }
    static void debug(std::string& out, const Object& value) {
        out += '{';
        bool first = true;
        for (const Member& member : value) {
            if (!first) out += ", ";
            first = false;
            append_debug_quoted(out, member.key);
            out += ": ";
            append_debug(out, member.value);
        }
        out += '}';
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static bool read(Reader& reader, std::vector<T>& out) {
        out.clear();
        return detail::read_sequence(reader, [&] { return Codec<T>::read(reader, out.emplace_back()); });
    }
    static void write(std::string& out, const std::vector<T>& value) {
        out += '[';
        bool first = true;
        for (const T& element : value) {
            if (!first) out += ',';
            first = false;
            Codec<T>::write(out, element);
        }
        out += ']';
    }
    static Value to_value(const std::vector<T>& value) {
        Array array;
        array.reserve(value.size());
        for (const T& element : value) array.push_back(Codec<T>::to_value(element));
        return Value(std::move(array));
    }
    static void debug(std::string& out, const std::vector<T>& value) {
        out += '[';
        bool first = true;
        for (const T& element : value) {
            if (!first) out += ", ";
            first = false;
            Codec<T>::debug(out, element);
        }
        out += ']';
    }
};

// A sequence of maps, each handed to a builder as it is read instead of kept.
struct BuiltObjects {
    Builder* builder = nullptr;
    std::size_t count = 0;  // maps read
    // Where each of the first maps ends: those were built by an earlier read
    // of the same input (as it arrived) and are passed over.
    std::span<const std::size_t> built_ends = {};
};

template <>
struct Codec<BuiltObjects> {
    // Every check and error of std::vector<Object>.
    static bool read(Reader& reader, BuiltObjects& out) {
        out.count = 0;
        return detail::read_sequence(reader, [&] {
            if (out.count < out.built_ends.size()) {
                reader.pass_read_value(out.built_ends[out.count]);
            } else if (!reader.build_object(*out.builder)) {
                return false;
            }
            ++out.count;
            return true;
        });
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static bool read(Reader& reader, std::optional<T>& out) {
        const int null = reader.read_null();
        if (null < 0) return false;
        if (null > 0) {
            out.reset();
            return true;
        }
        return Codec<T>::read(reader, out.emplace());
    }
    static void write(std::string& out, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(out, *value);
        } else {
            out += "null";
        }
    }
    static Value to_value(const std::optional<T>& value) { return value ? Codec<T>::to_value(*value) : Value(); }
    static void debug(std::string& out, const std::optional<T>& value) {
        if (!value) {
            out += "None";
            return;
        }
        out += "Some(";
        Codec<T>::debug(out, *value);
        out += ')';
    }
};

template <class E>
    requires Enumeration<E>
struct Codec<E> {
    using Info = EnumInfo<E>;
    static bool read(Reader& reader, E& out) {
        int variant = 0;
        if (!reader.read_enum(Info::spellings, Info::listed, variant)) return false;
        out = static_cast<E>(variant);
        return true;
    }
    static void write(std::string& out, E value) { append_json_string(out, variant(value).written); }
    static Value to_value(E value) { return Value(variant(value).written); }
    static void debug(std::string& out, E value) { out += variant(value).debug; }

private:
    static const EnumVariant& variant(E value) { return Info::variants[static_cast<std::size_t>(value)]; }
};

namespace detail {

template <class R>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordInfo<R>::fields)>>;

template <class F>
using field_value_t = typename std::remove_cvref_t<F>::value_type;

template <class R>
constexpr auto field_names() {
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
                      RecordInfo<R>::fields);
}

template <class R>
constexpr auto field_required() {
    return std::apply(
        [](const auto&... f) { return std::array<bool, sizeof...(f)>{!is_optional<field_value_t<decltype(f)>>...}; },
        RecordInfo<R>::fields);
}

template <class R>
int find_field(std::string_view key) {
    constexpr auto names = field_names<R>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) return static_cast<int>(i);
    }
    return -1;
}

template <class R, class F>
bool read_field(Reader& reader, R& out, const F& f) {
    return Codec<field_value_t<F>>::read(reader, out.*(f.member));
}

template <class R, std::size_t... I>
bool read_field_at(Reader& reader, R& out, int index, std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == static_cast<int>(I) ? (ok = read_field(reader, out, std::get<I>(RecordInfo<R>::fields)), true)
                                         : false) ||
           ...);
    return ok;
}

template <class R, std::size_t... I>
void reset_absent_optionals(R& out, std::uint64_t seen, std::index_sequence<I...>) {
    auto reset = [&](std::size_t index, const auto& f) {
        if constexpr (is_optional<field_value_t<decltype(f)>>) {
            if (!(seen & (std::uint64_t{1} << index))) (out.*(f.member)).reset();
        }
    };
    (reset(I, std::get<I>(RecordInfo<R>::fields)), ...);
}

// The object form: members by exact name, unknown ones skipped, a known one
// twice is an error, then the first missing required member in declared order.
template <class R>
bool read_members(Reader& reader, R& out) {
    constexpr std::size_t count = field_count<R>;
    static_assert(count <= 64, "a record holds at most 64 members");
    constexpr auto names = field_names<R>();
    constexpr auto required = field_required<R>();
    std::uint64_t seen = 0;
    bool first = true;
    for (;;) {
        const int more = reader.next_key(first);
        if (more < 0) return false;
        if (more == 0) break;
        std::string_view key;
        if (!reader.read_key(key)) return false;
        const int index = find_field<R>(key);
        if (index < 0) {
            if (!reader.read_colon() || !reader.skip_value()) return false;
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << index;
        if (seen & bit) {
            reader.fail_unpositioned(duplicate_field_message(names[static_cast<std::size_t>(index)]));
            return false;
        }
        seen |= bit;
        if (!reader.read_colon()) return false;
        if (!read_field_at(reader, out, index, std::make_index_sequence<count>{})) return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (required[i] && !(seen & (std::uint64_t{1} << i))) {
            reader.fail_unpositioned(missing_field_message(names[i]));
            return false;
        }
    }
    reset_absent_optionals(out, seen, std::make_index_sequence<count>{});
    return true;
}

// The array form: every member in declared order, optional ones as null.
template <class R, std::size_t... I>
bool read_elements(Reader& reader, R& out, std::index_sequence<I...>) {
    constexpr std::size_t count = sizeof...(I);
    bool first = true;
    std::size_t found = 0;
    auto element = [&](const auto& f) {
        const int more = reader.next_element(first);
        if (more < 0) return false;
        if (more == 0) {
            reader.fail_unpositioned(invalid_length_message(found, RecordInfo<R>::name, count));
            return false;
        }
        if (!read_field(reader, out, f)) return false;
        ++found;
        return true;
    };
    return (element(std::get<I>(RecordInfo<R>::fields)) && ...);
}

template <class R, class F>
void write_field(std::string& out, const R& record, const F& f, bool& first) {
    using T = field_value_t<F>;
    if constexpr (F::written) {
        const T& value = record.*(f.member);
        if constexpr (is_optional<T> && F::absent == Absent::Omitted) {
            if (!value) return;
        }
        if (!first) out += ',';
        first = false;
        append_json_string(out, f.name);
        out += ':';
        Codec<T>::write(out, value);
    }
}

template <class R, class F>
void field_to_member(std::vector<Member>& members, const R& record, const F& f) {
    using T = field_value_t<F>;
    if constexpr (F::written) {
        const T& value = record.*(f.member);
        if constexpr (is_optional<T> && F::absent == Absent::Omitted) {
            if (!value) return;
        }
        members.push_back(Member{std::string(f.name), Codec<T>::to_value(value)});
    }
}

template <class R, class F>
void debug_field(std::string& out, const R& record, const F& f, bool& first) {
    if (!first) out += ", ";
    first = false;
    out += f.name;
    out += ": ";
    Codec<field_value_t<F>>::debug(out, record.*(f.member));
}

}  // namespace detail

template <class R>
    requires Record<R>
struct Codec<R> {
    using Info = RecordInfo<R>;

    static bool read(Reader& reader, R& out) {
        const Reader::Opened opened = reader.open(true, true, {"struct ", Info::name});
        if (opened == Reader::Opened::Failed) return false;
        bool ok;
        if (opened == Reader::Opened::Array) {
            ok = detail::read_elements(reader, out, std::make_index_sequence<detail::field_count<R>>{});
            const bool closed = reader.close_array();  // too many elements: "trailing characters"
            ok = ok && closed;
        } else {
            ok = detail::read_members(reader, out);
            const bool closed = reader.close_object();
            ok = ok && closed;
        }
        // Missing, duplicate and length errors land after the closing check.
        if (!ok) reader.fix_position();
        return ok;
    }

    static void write(std::string& out, const R& value) {
        out += '{';
        bool first = true;
        std::apply([&](const auto&... f) { (detail::write_field(out, value, f, first), ...); }, Info::fields);
        out += '}';
    }

    static Value to_value(const R& value) {
        std::vector<Member> members;
        members.reserve(detail::field_count<R>);
        std::apply([&](const auto&... f) { (detail::field_to_member(members, value, f), ...); }, Info::fields);
        return Value(Object::from_members(std::move(members)));
    }

    static void debug(std::string& out, const R& value) {
        out += Info::name;
        out += " { ";
        bool first = true;
        std::apply([&](const auto&... f) { (detail::debug_field(out, value, f, first), ...); }, Info::fields);
        out += " }";
    }
};

// ---- Entry points

// Reads one whole input as a T: exactly one value, then only whitespace.
template <class T>
std::expected<T, ReadError> parse(std::string_view input, Input mode) {
    Reader reader(input, mode);
    T value{};
    if (!Codec<T>::read(reader, value) || !reader.finish()) return std::unexpected(reader.error());
    return value;
}

// The same with the library's error value ("{message} at line L column C").
template <class T>
Result<T> read(std::string_view input, Input mode) {
    auto parsed = parse<T>(input, mode);
    if (!parsed) return fail(Error(parsed.error().text()));
    return std::move(*parsed);
}

// Reads one whole input into `out`, which may carry what the read hands its
// values to; a builder that stopped the read gives Error::interrupted().
// Reads of similar inputs may share `shapes`.
template <class T>
Result<void> read_into(std::string_view input, Input mode, T& out, ShapeMemory* shapes = nullptr) {
    ShapeMemory own_shapes;
    Reader reader(input, mode, shapes != nullptr ? *shapes : own_shapes);
    if (Codec<T>::read(reader, out) && reader.finish()) return {};
    if (reader.stopped()) return fail(Error::interrupted());
    return fail(Error(reader.error().text()));
}

template <class T>
void write_to(std::string& out, const T& value) {
    Codec<T>::write(out, value);
}

template <class T>
std::string write(const T& value) {
    std::string out;
    Codec<T>::write(out, value);
    return out;
}

template <class T>
Value to_value(const T& value) {
    return Codec<T>::to_value(value);
}

template <class T>
std::string debug(const T& value) {
    std::string out;
    Codec<T>::debug(out, value);
    return out;
}

}  // namespace morvex::json
