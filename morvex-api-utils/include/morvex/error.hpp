// The library's error value: a message with an ordered chain of causes
// (outermost first). Operations return Result<T>; nothing is thrown across
// the library boundary.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace morvex {

// What kind of failure an error stands for, where a caller needs to tell
// them apart (everything else is Kind::Library).
enum class ErrorKind {
    Library,      // an ordinary library error: rendered and raised as-is
    Os,           // an operating-system failure; os_errno() holds errno
    Interrupted,  // the caller stopped the work (an interrupt, its own error); it holds the reason
};

class Error {
public:
    explicit Error(std::string message, std::vector<std::string> causes = {});

    // An operating-system failure, rendered like "Too many open files (os error 24)".
    static Error from_errno(int errnum);
    // The caller's interrupt check fired; the caller already knows why.
    static Error interrupted();

    const std::string& message() const noexcept { return message_; }
    const std::vector<std::string>& causes() const noexcept { return causes_; }
    ErrorKind kind() const noexcept { return kind_; }
    int os_errno() const noexcept { return os_errno_; }
    const std::string& backtrace() const noexcept { return backtrace_; }

    // The message, then "\n\nCaused by:" and one line per cause; a captured
    // stack trace follows when MORVEX_BACKTRACE=1 was set at creation.
    std::string render() const;

private:
    std::string message_;
    std::vector<std::string> causes_;
    std::string backtrace_;
    ErrorKind kind_ = ErrorKind::Library;
    int os_errno_ = 0;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// "Too many open files (os error 24)": the text of an OS error number.
std::string describe_errno(int errnum);

}  // namespace morvex
