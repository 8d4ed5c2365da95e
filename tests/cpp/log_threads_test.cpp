// The logging facility used from many threads at once: one install wins,
// and every line reaches standard output whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "morvex/log.hpp"

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 300;

// Standard output goes to a temporary file while it lives.
class CapturedStdout {
public:
    CapturedStdout() : file_(std::tmpfile()), saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        ::dup2(::fileno(file_), STDOUT_FILENO);
    }
    ~CapturedStdout() {
        restore();
        std::fclose(file_);
    }
    std::string finish() {
        restore();
        std::string text;
        std::rewind(file_);
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, got);
        return text;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

// Half the threads install the facility before writing, the others write
// straight away, racing the install: theirs are dropped until it is done.
TEST(LogThreads, LinesFromManyThreadsStayWhole) {
    std::atomic<int> installed{0};
    std::atomic<int> ready{0};
    CapturedStdout captured;
    const std::string padding(400, 'x');  // long lines: a torn write would show
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            if (t % 2 == 0 && morvex::log::install({morvex::log::Level::Info, false})) ++installed;
            for (int i = 0; i < kLinesPerThread; ++i) {
                morvex::log::error(morvex::log::target::query, "thread {} line {} {}", t, i, padding);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::string output = captured.finish();
    EXPECT_LE(installed.load(), 1);  // another test may have installed it first

    // Styled or not, depending on who installed the facility first.
    const std::string plain = std::regex_replace(output, std::regex("\x1b\\[[0-9;]*m"), "");
    const std::regex line("^ERROR morvex_api_utils::query: thread (\\d+) line (\\d+) x{400}$");
    std::map<int, int> count;
    std::map<int, int> last;
    std::istringstream lines(plain);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << "torn or mixed line: " << text.substr(0, 120);
        const int thread = std::stoi(match[1]);
        const int number = std::stoi(match[2]);
        if (count[thread]++ > 0) EXPECT_EQ(number, last[thread] + 1) << "lines of one thread out of order";
        last[thread] = number;
    }
    for (int t = 0; t < kThreads; ++t) {
        if (t % 2 == 0) {
            EXPECT_EQ(count[t], kLinesPerThread) << "thread " << t;
        } else {
            EXPECT_LE(count[t], kLinesPerThread) << "thread " << t;  // the dropped ones come first
            if (count[t] > 0) EXPECT_EQ(last[t], kLinesPerThread - 1) << "thread " << t;
        }
    }
}

}  // namespace
