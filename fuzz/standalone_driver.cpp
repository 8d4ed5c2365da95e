// Drives a fuzz target without libFuzzer, where libFuzzer is not to be had
// (other architectures, emulated): every seed once, then random mutations of
// the seeds, spliced and sprinkled with dictionary tokens, for a fixed time.
// No coverage feedback, so it finds less than libFuzzer; the same invariants
// abort on a finding, and the input is saved first.
//
// Usage: TARGET_standalone SECONDS RANDOM_SEED ARTIFACT_PREFIX DICTIONARY SEED_DIR...
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Defined by the fuzz target linked with this driver; it is the same entry point libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::string;

// Mutated inputs are cut to this many bytes; seeds run whole, whatever their size.
constexpr std::size_t kMaxLength = 8192;

// The input being run, for the signal handler to save.
const Bytes* g_current = nullptr;
// Filled in main before the handlers are installed, so the handler reads a ready path and builds
// nothing itself.
char g_artifact[4096] = {};

// Uses only open, write and close, then restores the default action and raises the signal again,
// so the process still ends by that signal. With no input running, the file is still created, but
// empty.
extern "C" void save_and_die(int signal) {
    const int fd = ::open(g_artifact, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0 && g_current != nullptr) {
        [[maybe_unused]] const auto written = ::write(fd, g_current->data(), g_current->size());
        ::close(fd);
    }
    constexpr char note[] = "finding saved to the artifact file\n";
    [[maybe_unused]] const auto noted = ::write(2, note, sizeof note - 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Reads the whole file as binary; a file that cannot be opened gives an empty input.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tokens of a libFuzzer dictionary: one quoted text a line, with \\, \" and \xNN.
std::vector<Bytes> read_dictionary(const std::filesystem::path& path) {
    std::vector<Bytes> tokens;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The token is the text between the first and last quote; comment lines and lines with
        // fewer than two quotes are skipped.
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (line.starts_with('#') || open == std::string::npos || close <= open) continue;
        Bytes token;
        for (std::size_t i = open + 1; i < close; ++i) {
            // A backslash right before the closing quote is kept as an ordinary character.
            if (line[i] != '\\' || i + 1 >= close) {
                token += line[i];
            } else if (line[i + 1] == 'x' && i + 3 < close) {
                token += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                token += line[++i];
            }
        }
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    return tokens;
}

class Mutator {
public:
    Mutator(std::uint64_t seed, std::vector<Bytes> dictionary) : random_(seed), dictionary_(std::move(dictionary)) {}

    // Copies a random corpus entry, applies one to four mutations to the copy, then cuts it to
    // kMaxLength; main never passes an empty corpus.
    Bytes mutate(const std::vector<Bytes>& corpus) {
        Bytes input = corpus[below(corpus.size())];
        const std::size_t steps = 1 + below(4);
        for (std::size_t step = 0; step < steps; ++step) apply(input, corpus);
        if (input.size() > kMaxLength) input.resize(kMaxLength);
        return input;
    }

private:
    // Uniform over 0..n-1, and 0 when n is 0, so empty inputs need no special case.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    void apply(Bytes& input, const std::vector<Bytes>& corpus) {
        static constexpr char kInteresting[] = {'\0', '\x1F', '\x7F', '\x80', '\xBF', '\xC0', '\xED', '\xF4',
                                                '\xFF', '"',    '\\',   '{',    '}',    '[',    ']',    ','};
        // at may equal the size, so insertions can also append.
        const std::size_t at = below(input.size() + 1);
        // Seven kinds with equal odds; draw 6, the dictionary, falls to default.
        switch (below(7)) {
            case 0:  // flip a bit
                if (!input.empty()) input[below(input.size())] ^= static_cast<char>(1u << below(8));
                break;
            case 1:  // an interesting byte
                if (!input.empty()) input[below(input.size())] = kInteresting[below(sizeof kInteresting)];
                break;
            case 2: input.insert(at, 1, kInteresting[below(sizeof kInteresting)]); break;
            // erase takes no more than what remains, so a cut near the end removes fewer bytes,
            // and a cut at the end removes nothing.
            case 3: input.erase(std::min(at, input.size()), below(16) + 1); break;
            case 4:  // repeat a piece of itself
                if (!input.empty()) {
                    const std::size_t from = below(input.size());
                    // substr also clamps its length, so the repeated piece can be shorter than
                    // asked.
                    input.insert(at, input.substr(from, below(64) + 1));
                }
                break;
            case 5:  // a piece of another input
            {
                const Bytes& other = corpus[below(corpus.size())];
                if (!other.empty()) {
                    const std::size_t from = below(other.size());
                    input.insert(at, other.substr(from, below(256) + 1));
                }
                break;
            }
            default:
                // With no dictionary, this kind leaves the input unchanged.
                if (!dictionary_.empty()) input.insert(at, dictionary_[below(dictionary_.size())]);
                break;
        }
    }

    // Seeded from the command line, so one seed with the same corpus order and dictionary repeats
    // the same inputs.
    std::mt19937_64 random_;
    std::vector<Bytes> dictionary_;
};

// g_current is set only while the target runs, so a signal outside a run saves an empty file.
void run(const Bytes& input) {
    g_current = &input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    g_current = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s SECONDS RANDOM_SEED ARTIFACT_PREFIX DICTIONARY SEED_DIR...\n", argv[0]);
        return 2;
    }
    // strtoul gives 0 for text that is not a number, and then only the seeds run.
    const auto seconds = std::chrono::seconds(std::strtoul(argv[1], nullptr, 10));
    const std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);
    // For example, prefix out/ and seed 7 give out/finding-seed7.
    std::snprintf(g_artifact, sizeof g_artifact, "%sfinding-seed%llu", argv[3], static_cast<unsigned long long>(seed));
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, save_and_die);

    std::vector<Bytes> corpus;
    // Every argument from the fifth on is a seed directory, searched recursively; files whose
    // names start with a dot are skipped.
    for (int arg = 5; arg < argc; ++arg) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[arg])) {
            if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.')) {
                corpus.push_back(read_file(entry.path()));
            }
        }
    }
    // With no seeds, the corpus gets one empty input, so mutate always has an entry to pick.
    if (corpus.empty()) corpus.emplace_back();
    for (const Bytes& input : corpus) run(input);

    Mutator mutator(seed, read_dictionary(argv[4]));
    const auto until = std::chrono::steady_clock::now() + seconds;
    std::uint64_t runs = corpus.size();
    // The clock is checked once per batch of 64, so a run can pass the deadline by up to one
    // batch.
    while (std::chrono::steady_clock::now() < until) {
        // Mutated inputs are only counted, never added to the corpus, so every mutation starts
        // from a seed.
        for (int batch = 0; batch < 64; ++batch, ++runs) run(mutator.mutate(corpus));
    }
    // Reached only when no input aborted or crashed.
    std::printf("%s: %zu seeds, %llu inputs in %lld s, no finding\n", argv[0], corpus.size(),
                static_cast<unsigned long long>(runs), static_cast<long long>(seconds.count()));
    return 0;
}
