// How an operation's failure reaches Python.
#pragma once

#include <string_view>

#include "exceptions.hpp"
#include "morvex/log.hpp"

namespace morvex::py {

// An interrupted call raises what the signal handler raised; any other
// failure writes one ERROR line ("{context}{message}") and raises the error.
[[noreturn]] inline void raise_operation_error(std::string_view context, const Error& error) {
    if (error.kind() == ErrorKind::Interrupted) throw PythonErrorSet{};
    log::error(log::target::api, "{}{}", context, error.message());
    raise_library_error(error);
}

}  // namespace morvex::py
