// Where the configuration file is looked for. Nothing here reports errors:
// a failed query only moves the search on.
#include "morvex/config/config.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace morvex::config {
namespace {

std::optional<std::string> home_from_password_database() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    // Entries can outgrow the suggested size; give up at a size no sane
    // entry reaches rather than growing without bound.
    constexpr std::size_t kLargestBuffer = std::size_t{1} << 20;
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < kLargestBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
            return std::nullopt;
        }
        return std::string(found->pw_dir);
    }
}

std::optional<std::string> home_directory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::string(home);
    return home_from_password_database();
}

}  // namespace

bool config_path_exists(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::optional<std::filesystem::path> find_config_file() {
    std::error_code cwd_error;
    std::filesystem::path working_directory = std::filesystem::current_path(cwd_error);
    if (!cwd_error) {
        std::filesystem::path candidate = working_directory / "config.toml";
        if (config_path_exists(candidate)) return candidate;
    }
    std::optional<std::string> home = home_directory();
    if (!home) return std::nullopt;
    return std::filesystem::path(*home) / ".morvex" / "config.toml";
}

}  // namespace morvex::config
