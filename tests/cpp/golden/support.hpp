// Loading the golden cases (one JSON document per line) with our own reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "morvex/json/json.hpp"

namespace golden {

struct Case {
    std::string file;
    std::string id;
    morvex::json::Value data;
    std::string load_error;  // set when the file or the line could not be read
};

inline std::string golden_path(const std::string& file) { return std::string(MORVEX_GOLDEN_DIR) + "/" + file; }

// Every line of the file as a case. A file or line that cannot be read
// becomes a case that fails, so a broken suite never passes silently.
inline std::vector<Case> load(const std::string& file) {
    std::vector<Case> cases;
    std::ifstream in(golden_path(file), std::ios::binary);
    if (!in) {
        cases.push_back(Case{file, "unreadable", {}, "cannot open " + golden_path(file)});
        return cases;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        auto parsed = morvex::json::parse_value(line, morvex::json::Input::Bytes);
        if (!parsed || !parsed->is_object() || !parsed->as_object().find("id")) {
            std::string why = parsed ? "not a case object" : parsed.error().text();
            cases.push_back(Case{file, "line_" + std::to_string(number), {}, why});
            continue;
        }
        const morvex::json::Value* id = parsed->as_object().find("id");
        cases.push_back(Case{file, id->is_string() ? id->as_string() : "line_" + std::to_string(number),
                             std::move(*parsed), ""});
    }
    if (cases.empty()) cases.push_back(Case{file, "empty", {}, "no cases in " + file});
    return cases;
}

inline const morvex::json::Value* member(const morvex::json::Value& object, std::string_view key) {
    const morvex::json::Object* members = object.if_object();
    return members ? members->find(key) : nullptr;
}

inline const morvex::json::Value& expected(const Case& c) {
    static const morvex::json::Value none;
    const morvex::json::Value* value = member(c.data, "expected");
    return value ? *value : none;
}

// The text of a string member, or "" when it is missing.
inline std::string text(const morvex::json::Value& object, std::string_view key) {
    const morvex::json::Value* value = member(object, key);
    return value && value->is_string() ? value->as_string() : std::string();
}

inline bool has(const morvex::json::Value& object, std::string_view key) { return member(object, key) != nullptr; }

inline bool expected_ok(const Case& c) {
    const morvex::json::Value* ok = member(expected(c), "ok");
    return ok && ok->is_bool() && ok->as_bool();
}

inline std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// The raw input: "input" when it was valid UTF-8, else "input_hex" decoded.
inline std::string input_bytes(const Case& c) {
    if (has(c.data, "input_hex")) return from_hex(text(c.data, "input_hex"));
    return text(c.data, "input");
}

inline std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (char ch : info.param.id) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

inline std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.file << ":" << c.id; }

}  // namespace golden
