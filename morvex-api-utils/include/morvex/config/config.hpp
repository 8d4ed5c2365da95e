// The client's configuration: where the file lives, its TOML profiles, and
// the built-in configuration used when there is no usable file.
//
// The file holds API tokens, and load errors end up in the log, so no error
// text made here ever repeats the file's contents: found values are named by
// their type only and TOML syntax errors keep only our own wording.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "morvex/error.hpp"

namespace morvex::config {

struct Profile {
    std::string api_token;
    std::string api_host;
};

// "config.toml" in the working directory when something exists there (even
// a directory); else "<home>/.morvex/config.toml" without checking it. Home
// is HOME when set and non-empty, else the password entry of the real user.
// No path only when neither can be determined.
std::optional<std::filesystem::path> find_config_file();

// True when the path's status can be read, following symbolic links.
bool config_path_exists(const std::filesystem::path& path);

class Config {
public:
    // Reads the whole file (an OS failure or bytes that are not UTF-8 are
    // the error) and then maps it as parse() does.
    static Result<Config> from_file(const std::filesystem::path& path);

    // Maps a TOML document: a table `profiles` of profiles, each a table
    // with the strings `api_token` and `api_host`, or an array whose first
    // two elements are those strings. Every other key is ignored.
    static Result<Config> parse(std::string_view toml_text);

    // One profile, "default", with an empty token and the public API host.
    static Config default_config();

    // The profile of exactly this name (bytes compared as they are). When
    // there is none, logs an ERROR and fails "Profile '<name>' not found".
    // The pointer stays valid while this Config lives.
    Result<const Profile*> get_profile(std::string_view name) const;

private:
    std::map<std::string, Profile, std::less<>> profiles_;
};

}  // namespace morvex::config
