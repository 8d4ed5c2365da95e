/*
 * Builds errors that carry a message and a list of cause texts. Each error can also carry a stack
 * backtrace taken when it is constructed, and, for OS failures, the errno. render lays these out
 * as one multi-line text: the message first, then the causes indented beneath it, then the
 * backtrace.
 */
#include "morvex/error.hpp"

#include <cstdlib>
#include <cstring>
#include <execinfo.h>

#include <fmt/format.h>

namespace morvex {
namespace {

bool backtrace_requested() {
    const char* value = std::getenv("MORVEX_BACKTRACE");
    // Only the exact value "1" turns capture on; "true" or "2" do not.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::string capture_backtrace() {
    void* frames[64];
    // At most 64 frames are captured.
    int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string trace;
    // Frame 0 is this function and frame 1 the error's constructor.
    for (int i = 2; i < count; ++i) {
        trace += fmt::format("{:>4}: {}\n", i - 2, symbols != nullptr ? symbols[i] : "<unknown>");
    }
    // Frees the array from backtrace_symbols; freeing a null pointer does nothing.
    std::free(symbols);
    return trace;
}

void append_indented(std::string& out, const std::string& text, std::string_view indent) {
    for (char c : text) {
        out += c;
        // Indents every line after the first, so a multi-line cause stays aligned under its label.
        if (c == '\n') out += indent;
    }
}

}  // namespace

Error::Error(std::string message, std::vector<std::string> causes)
    : message_(std::move(message)), causes_(std::move(causes)) {
    if (backtrace_requested()) backtrace_ = capture_backtrace();
}

Error Error::from_errno(int errnum) {
    Error error(describe_errno(errnum));
    error.kind_ = ErrorKind::Os;
    error.os_errno_ = errnum;
    return error;
}

Error Error::interrupted() {
    Error error("interrupted");
    error.kind_ = ErrorKind::Interrupted;
    return error;
}

std::string Error::render() const {
    std::string out = message_;
    if (!causes_.empty()) {
        out += "\n\nCaused by:";
        // One cause is indented four spaces. Several causes are numbered right-aligned, e.g. "
        // 0: ", and their continuation lines get seven spaces to match.
        if (causes_.size() == 1) {
            out += "\n    ";
            append_indented(out, causes_.front(), "    ");
        } else {
            for (std::size_t i = 0; i < causes_.size(); ++i) {
                out += fmt::format("\n{:>5}: ", i);
                append_indented(out, causes_[i], "       ");
            }
        }
    }
    // Trailing newlines and blanks are trimmed so the text ends on the last frame.
    if (!backtrace_.empty()) {
        out += "\n\nStack backtrace:\n";
        out += backtrace_;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t')) out.pop_back();
    }
    return out;
}

std::string describe_errno(int errnum) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    // Example: errno 13 becomes its system text followed by "(os error 13)".
    return fmt::format("{} (os error {})", text, errnum);
}

}  // namespace morvex
