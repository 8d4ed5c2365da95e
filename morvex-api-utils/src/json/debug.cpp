/*
 * Renders a JSON value as a type-tagged debug string, recursing through arrays and objects: the
 * integer 1 held as U64 and the string a in an array give Array [Number(1), String("a")]. Numbers
 * use the JSON number formatter; strings and object keys use debug quoting rather than JSON
 * escaping.
 */
#include "morvex/json/debug.hpp"

#include "morvex/json/escape.hpp"
#include "morvex/json/number_format.hpp"

namespace morvex::json {

void append_debug(std::string& out, const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: out += "Null"; break;
        case Value::Type::Bool: out += value.as_bool() ? "Bool(true)" : "Bool(false)"; break;
        case Value::Type::Number:
            out += "Number(";
            append_number(out, value.as_number());
            out += ')';
            break;
        case Value::Type::String:
            out += "String(";
            append_debug_quoted(out, value.as_string());
            out += ')';
            break;
        case Value::Type::Array: {
            out += "Array [";
            bool first = true;
            for (const Value& element : value.as_array()) {
                if (!first) out += ", ";
                first = false;
                append_debug(out, element);
            }
            out += ']';
            break;
        }
        case Value::Type::Object: {
            out += "Object {";
            bool first = true;
            // Members appear in as_object order, separated by ", ".
            for (const Member& member : value.as_object()) {
                if (!first) out += ", ";
                first = false;
                append_debug_quoted(out, member.key);
                out += ": ";
                append_debug(out, member.value);
            }
            out += '}';
            break;
        }
    }
}

std::string debug_string(const Value& value) {
    std::string out;
    append_debug(out, value);
    return out;
}

}  // namespace morvex::json
