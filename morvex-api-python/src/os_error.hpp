// An operating-system failure as the matching OSError subclass.
#pragma once

#include "morvex/error.hpp"

namespace morvex::py {

// Raises the OSError subclass for the error's errno, with its text as the
// only argument.
[[noreturn]] void raise_os_error(const Error& error);

}  // namespace morvex::py
