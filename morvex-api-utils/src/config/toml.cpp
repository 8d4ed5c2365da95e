// Maps a TOML document onto Config. The only place that includes the TOML
// reader, header-only and without exceptions.
#include "morvex/config/config.hpp"

// Both must be defined before the reader's header is included. With exceptions off, toml::parse
// returns a parse_result that Config::parse tests instead of catching.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
// Debian ships the single header as toml.h; other packagings name it toml.hpp.
#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>
#endif

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "config/syntax_error.hpp"

namespace morvex::config {
namespace {

// A found value is named by its type alone: the document holds API tokens.
std::string_view type_name(const toml::node& node) {
    // Dates, times and date-times all report as "datetime"; none and any other value fall through
    // to "value".
    switch (node.type()) {
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "datetime";
        case toml::node_type::none: break;
    }
    return "value";
}

bool is_bare_key(std::string_view key) {
    // An empty key is not bare, so it is written as "" and stays visible in the path.
    if (key.empty()) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        // Only ASCII letters, digits, '_' and '-' count as bare.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// A key as TOML would write it, so a name holding a dot stays one segment
// and control characters cannot break the log line.
void append_key(std::string& path, std::string_view key) {
    if (is_bare_key(key)) {
        path += key;
        return;
    }
    // Example: the key a.b is written as "a.b" in quotes, so profiles."a.b" reads as one profile
    // rather than nested keys.
    path += '"';
    for (char c : key) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': path += "\\\""; break;
            case '\\': path += "\\\\"; break;
            case '\n': path += "\\n"; break;
            case '\t': path += "\\t"; break;
            case '\r': path += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    path += fmt::format("\\u{:04X}", static_cast<unsigned>(byte));
                } else {
                    path += c;
                }
        }
    }
    path += '"';
}

std::string position(const toml::node& node) {
    // Uses the start of the node's source region.
    const toml::source_position& at = node.source().begin;
    return fmt::format("at line {} column {}", at.line, at.column);
}

Error located_error(std::string_view what, std::string_view key_path, const toml::node& node) {
    return Error(fmt::format("{} for key `{}` {}", what, key_path, position(node)));
}

Error wrong_type(const toml::node& found, std::string_view expected, std::string_view key_path) {
    // Names only the found type, never its value, so a token given with the wrong type is not
    // echoed.
    return located_error(fmt::format("invalid type: {}, expected {}", type_name(found), expected), key_path, found);
}

Result<std::string> read_string(const toml::node& node, std::string_view key_path) {
    // Any non-string node, including integers and arrays, is a type error.
    if (const toml::value<std::string>* text = node.as_string()) return text->get();
    return fail(wrong_type(node, "a string", key_path));
}

// Entries of a table in the order they were written, so that the first
// problem reported is the first one in the file.
std::vector<std::pair<std::string_view, const toml::node*>> in_document_order(const toml::table& table) {
    std::vector<std::pair<std::string_view, const toml::node*>> entries;
    entries.reserve(table.size());
    for (const auto& [key, node] : table) entries.emplace_back(key.str(), &node);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second->source().begin < b.second->source().begin;
    });
    return entries;
}

Result<Profile> read_profile_table(const toml::table& table, const std::string& key_path) {
    Profile profile;
    struct Field {
        std::string_view name;
        std::string* target;
        const toml::node* node;
    };
    // Only these two keys are looked up; any other key in a profile table is ignored.
    Field fields[] = {
        {"api_token", &profile.api_token, table.get("api_token")},
        {"api_host", &profile.api_host, table.get("api_host")},
    };
    // Values present are checked in file order before any missing field.
    std::vector<Field*> present;
    for (Field& field : fields) {
        if (field.node != nullptr) present.push_back(&field);
    }
    // Example: with api_host = 5 and no api_token, the type error for api_host is reported, not
    // the missing token.
    std::stable_sort(present.begin(), present.end(), [](const Field* a, const Field* b) {
        return a->node->source().begin < b->node->source().begin;
    });
    for (Field* field : present) {
        std::string field_path = key_path + '.' + std::string(field->name);
        Result<std::string> text = read_string(*field->node, field_path);
        if (!text) return fail(std::move(text.error()));
        *field->target = std::move(*text);
    }
    // Missing fields are checked in the order of fields, so api_token is reported first when both
    // are absent. The error is located at the profile table.
    for (const Field& field : fields) {
        if (field.node == nullptr) return fail(located_error(fmt::format("missing field `{}`", field.name), key_path, table));
    }
    return profile;
}

// An array profile is positional: element 0 is the token and element 1 the host; extra elements
// are never read.
Result<Profile> read_profile_array(const toml::array& array, const std::string& key_path) {
    Profile profile;
    std::string* targets[] = {&profile.api_token, &profile.api_host};
    for (std::size_t i = 0; i < std::size(targets); ++i) {
        // Example: ["t"] fails with "invalid length 1, expected struct Profile with 2 elements".
        if (i >= array.size()) {
            return fail(located_error(fmt::format("invalid length {}, expected struct Profile with 2 elements", array.size()),
                                 key_path, array));
        }
        // The element's path is the profile path plus its index, e.g. profiles.work[1].
        Result<std::string> text = read_string(array[i], fmt::format("{}[{}]", key_path, i));
        if (!text) return fail(std::move(text.error()));
        *targets[i] = std::move(*text);
    }
    return profile;
}

Result<Profile> read_profile(const toml::node& node, const std::string& key_path) {
    if (const toml::table* table = node.as_table()) return read_profile_table(*table, key_path);
    if (const toml::array* array = node.as_array()) return read_profile_array(*array, key_path);
    // Anything other than a table or an array, such as a bare string, is a type error.
    return fail(wrong_type(node, "struct Profile", key_path));
}

Error syntax_error(const toml::parse_error& error) {
    const toml::source_position& at = error.source().begin;
    // The reader's description goes through describe_toml_syntax_error, so only fixed wording and
    // the position reach the message.
    return Error(fmt::format("{} at line {} column {}", describe_toml_syntax_error(error.description()), at.line,
                             at.column));
}

}  // namespace

Result<Config> Config::parse(std::string_view toml_text) {
    toml::parse_result parsed = toml::parse(toml_text);
    if (!parsed) return fail(syntax_error(parsed.error()));
    const toml::table& root = parsed.table();

    const toml::node* profiles_node = root.get("profiles");
    // There is no node to locate, so the position is fixed at the start of the document.
    if (profiles_node == nullptr) return fail(Error("missing field `profiles` at line 1 column 1"));
    const toml::table* profiles = profiles_node->as_table();
    // profiles must be a table; an empty table is accepted and yields a Config with no profiles.
    if (profiles == nullptr) return fail(wrong_type(*profiles_node, "a map", "profiles"));

    Config config;
    // Profiles are read in document order, and the first failure stops the whole parse, so no
    // partial Config is returned.
    for (const auto& [name, node] : in_document_order(*profiles)) {
        std::string key_path = "profiles.";
        // The quoted form is used only in messages; the map below is keyed by the raw name.
        append_key(key_path, name);
        Result<Profile> profile = read_profile(*node, key_path);
        if (!profile) return fail(std::move(profile.error()));
        config.profiles_.emplace(std::string(name), std::move(*profile));
    }
    return config;
}

}  // namespace morvex::config
