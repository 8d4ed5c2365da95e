// Paths in log lines are shown quoted, with anything unprintable escaped.
#pragma once

#include <filesystem>
#include <string>

namespace morvex::py {

std::string quote_path(const std::filesystem::path& path);

}  // namespace morvex::py
