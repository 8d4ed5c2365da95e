// The process-wide logging facility. It is installed once per process (the
// first install wins and later attempts change nothing); until then every
// event is dropped. Lines go to standard output as
//   "{LEVEL:>5} {target}: {message}\n"
// with ANSI styling unless NO_COLOR was non-empty at install time.
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace morvex::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

namespace target {
inline constexpr std::string_view api = "morvex_api";
inline constexpr std::string_view common = "morvex_api::common";
inline constexpr std::string_view config = "morvex_api_utils::config";
inline constexpr std::string_view tag = "morvex_api_utils::tag";
inline constexpr std::string_view query = "morvex_api_utils::query";
inline constexpr std::string_view api_client = "morvex_api_utils::api_client";
}  // namespace target

struct Settings {
    Level threshold = Level::Info;
    bool ansi = true;
};

// Reads NO_COLOR: styling is off when it is set to a non-empty value.
Settings settings_from_environment();

// Installs the facility; returns false (and changes nothing) when it is
// already installed.
bool install(const Settings& settings);

// True when an event at this level would be written.
bool enabled(Level level) noexcept;

// Writes one event (a line, or several for a multi-line message) atomically.
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level)) return;
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Debug, target, format, std::forward<Args>(args)...);
}

}  // namespace morvex::log
