/*
 * Writes a Value as compact JSON text, with no whitespace, appending to a caller's string. Arrays
 * and objects recurse once per nesting level; object members come out in stored order, which is
 * sorted by key, and strings and numbers go to append_json_string and append_number.
 */
#include "morvex/json/writer.hpp"

#include "morvex/json/escape.hpp"
#include "morvex/json/number_format.hpp"

namespace morvex::json {

void append_json(std::string& out, const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: out += "null"; break;
        case Value::Type::Bool: out += value.as_bool() ? "true" : "false"; break;
        case Value::Type::Number: append_number(out, value.as_number()); break;
        case Value::Type::String: append_json_string(out, value.as_string()); break;
        case Value::Type::Array: {
            out += '[';
            bool first = true;
            for (const Value& element : value.as_array()) {
                // A comma goes before each element but the first, so an empty array is "[]".
                if (!first) out += ',';
                first = false;
                append_json(out, element);
            }
            out += ']';
            break;
        }
        case Value::Type::Object: append_json(out, value.as_object()); break;
    }
}

void append_json(std::string& out, const Object& object) {
    out += '{';
    bool first = true;
    for (const Member& member : object) {
        if (!first) out += ',';
        first = false;
        // The key is escaped exactly like a string value.
        append_json_string(out, member.key);
        out += ':';
        append_json(out, member.value);
    }
    out += '}';
}

std::string to_json(const Value& value) {
    std::string out;
    // Starts from an empty string; append_json can also add to an existing buffer.
    append_json(out, value);
    return out;
}

}  // namespace morvex::json
