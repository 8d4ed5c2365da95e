/*
 * Writes levelled log lines to standard output. One lazily built Facility holds the threshold, the
 * colour flag, a once_flag and an output mutex. install() sets the threshold and colour flag at
 * most once. enabled() compares a level with the threshold, and write() builds the whole line
 * before taking the mutex, so concurrent lines never interleave. settings_from_environment()
 * derives the colour flag from NO_COLOR.
 */
#include "morvex/log.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace morvex::log {
namespace {

// The facility is the one piece of process-wide state: the threshold is 0
// until install() succeeds, so every event is dropped before that.
struct Facility {
    // A level passes when its integer value is less than or equal to this.
    std::atomic<int> threshold{0};
    std::atomic<bool> ansi{false};
    std::once_flag installed;
    std::mutex output;
};

// A function-local static, so it is built on first use and the language guarantees a single
// construction even across threads.
Facility& facility() {
    static Facility instance;
    return instance;
}

// Every word is five characters wide, so the targets line up in a column.
std::string_view level_word(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return " WARN";
        case Level::Info: return " INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    // Reached only for a value outside the five named levels, such as one cast from an integer.
    return "?????";
}

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Error: return "\x1b[31m";
        case Level::Warn: return "\x1b[33m";
        case Level::Info: return "\x1b[32m";
        case Level::Debug: return "\x1b[34m";
        case Level::Trace: return "\x1b[35m";
    }
    return "";
}

// write() may accept only part of the buffer, so the loop advances past what was written until
// nothing is left. It retries a write interrupted by a signal and silently gives up on any other
// error.
void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere to report a failing standard output
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

Settings settings_from_environment() {
    Settings settings;
    const char* no_colour = std::getenv("NO_COLOR");
    // Colour is on unless NO_COLOR is set to something non-empty; NO_COLOR set to an empty string
    // still leaves colour on.
    settings.ansi = no_colour == nullptr || *no_colour == '\0';
    return settings;
}

bool install(const Settings& settings) {
    Facility& f = facility();
    bool installed_now = false;
    // Only the first call runs the lambda and returns true; later calls change nothing and return
    // false, even with different settings.
    std::call_once(f.installed, [&] {
        f.ansi.store(settings.ansi, std::memory_order_relaxed);
        // The release store pairs with the acquire load in enabled(), so a thread that sees the
        // new threshold also sees the ansi flag stored before it.
        f.threshold.store(static_cast<int>(settings.threshold), std::memory_order_release);
        installed_now = true;
    });
    return installed_now;
}

bool enabled(Level level) noexcept {
    return static_cast<int>(level) <= facility().threshold.load(std::memory_order_acquire);
}

void write(Level level, std::string_view target, std::string_view message) {
    Facility& f = facility();
    if (!enabled(level)) return;
    std::string line;
    line.reserve(target.size() + message.size() + 32);
    if (f.ansi.load(std::memory_order_relaxed)) {
        line += level_colour(level);
        line += level_word(level);
        // Resets after the level word, dims the target, then resets again after the colon.
        line += "\x1b[0m \x1b[2m";
        line += target;
        line += ":\x1b[0m ";
    } else {
        line += level_word(level);
        line += ' ';
        line += target;
        line += ": ";
    }
    line += message;
    line += '\n';
    // The lock covers only the write, so formatting stays outside the critical section.
    std::lock_guard lock(f.output);
    write_all(STDOUT_FILENO, line);
}

}  // namespace morvex::log
