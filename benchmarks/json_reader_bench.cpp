// Reading pages of asset query results: our reader into the typed page (into
// values, or handed to a builder as the extension reads them), into a plain
// value, next to simdjson's DOM parser on the same bytes.
//
//   build/<dir>/benchmarks/json_reader_bench --benchmark_min_time=0.5 --benchmark_repetitions=15 \
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// (on a shared machine, interleaved repetitions keep the noise off the ratios)
//
// The pages are generated from a fixed seed: 250 items of 2-4 KB each, with
// tens of members, nested objects and arrays, integers, floats, booleans,
// nulls and non-ASCII text, like the platform's device records.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "morvex/json/json.hpp"
#include "morvex/operations/query.hpp"

namespace {

// A small deterministic generator (the standard distributions differ between
// library versions; raw bits from a fixed recurrence do not).
class Dice {
public:
    // The seed is the whole state, and each step only shifts and xors the state with itself, so a
    // zero seed would stay zero on every draw.
    explicit Dice(std::uint64_t seed) : state_(seed) {}
    // Each call advances the state by three shift-and-xor steps and returns it, so the whole
    // sequence follows from the seed alone.
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Reduces a raw draw to 0..n-1 by remainder; for example below(256) keeps the low eight bits
    // of the draw.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // True when a draw in 0..99 falls under percent, so chance(10) holds for draws 0 through 9 and
    // chance(0) never holds.
    bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    std::uint64_t state_;
};

// A mix of ASCII and multi-byte UTF-8 words, so the generated texts carry non-ASCII sequences;
// none holds a quote or backslash, so they can be formatted into the JSON raw.
const char* const kWords[] = {"web",     "db",    "cache",  "edge",  "north",  "süd",   "Zürich", "東京",
                              "Møller",  "prod",  "stage",  "αβγ",   "naïve",  "core",  "backup", "ingest",
                              "réseau",  "kafka", "worker", "proxy", "Ünïcödé", "😀ok", "node",   "gateway"};
const char* const kOs[] = {"Ubuntu 22.04", "Debian 12", "Windows Server 2019", "macOS 14.2", "RHEL 9.3"};
const char* const kVendors[] = {"Dell Inc.", "Hewlett-Packard", "Lenovo", "Supermicro", "Apple", "Cisco"};

// Joins count picks with a space, or a hyphen one time in ten; count 0 gives an empty string, and
// count 2 gives, for example, "edge prod" or "edge-prod".
std::string words(Dice& dice, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += dice.chance(10) ? "-" : " ";
        out += dice.pick(kWords);
    }
    return out;
}

// The key is written raw and must need no escaping; only the value goes through
// append_json_string, which is why the notes, with their newline, tab, quotes and backslash, are
// written through here.
void append_string(std::string& out, std::string_view key, const std::string& value) {
    fmt::format_to(std::back_inserter(out), "\"{}\":", key);
    morvex::json::append_json_string(out, value);
}

// The last octet is 1 + below(254), so it runs 1..254 and no address ends in 0 or 255; the middle
// two octets span 0..255.
std::string ip(Dice& dice) {
    return fmt::format("10.{}.{}.{}", dice.below(256), dice.below(256), 1 + dice.below(254));
}

// Appends one item's members in a fixed order; the order of the dice calls is part of the output,
// so moving any call changes every later item on the page. In the fmt templates, {{ and }} are
// literal braces.
std::string asset(Dice& dice, int index) {
    std::string out = "{";
    // The low 32 bits of a draw become eight hex digits and the index four, so item 249 ends in
    // -00f9.
    append_string(out, "id", fmt::format("dev-{:08x}-{:04x}", dice.next() & 0xffffffff, index));
    out += ',';
    // index % 100 with {:02} gives a two-digit suffix: item 7 gets -07, item 249 gets -49.
    append_string(out, "hostname", words(dice, 2) + fmt::format("-{:02}", index % 100));
    out += ',';
    // Eight to seventeen words, since below(10) adds 0..9 to 8.
    append_string(out, "description", words(dice, 8 + static_cast<int>(dice.below(10))));
    fmt::format_to(std::back_inserter(out),
                   R"(,"os":{{"name":"{}","build":{},"patch_level":{},"eol":{}}})",
                   dice.pick(kOs), dice.below(30000), dice.below(400), dice.chance(20) ? "true" : "false");
    // The serial is below 10^12, zero-padded to twelve digits; asset_tag is null 30% of the time,
    // otherwise a fixed string.
    fmt::format_to(std::back_inserter(out), R"(,"vendor":"{}","serial":"SN{:012}","asset_tag":{})",
                   dice.pick(kVendors), dice.below(1000000000000ull), dice.chance(30) ? "null" : "\"AT-7731\"");
    // Floats come from integer draws scaled down: risk_score spans 0.00..99.99 and cvss_max
    // 0.0..9.9.
    fmt::format_to(std::back_inserter(out), R"(,"risk_score":{:.2f},"cvss_max":{:.1f},"uptime_seconds":{})",
                   static_cast<double>(dice.below(10000)) / 100.0, static_cast<double>(dice.below(100)) / 10.0,
                   dice.below(40000000));
    // Day stays within 1..28 and month within 1..12, so every date is valid in any month;
    // last_seen is an unquoted integer of at least 1700000000000.
    fmt::format_to(std::back_inserter(out), R"(,"first_seen":"2023-{:02}-{:02}T{:02}:{:02}:00Z","last_seen":{})",
                   1 + dice.below(12), 1 + dice.below(28), dice.below(24), dice.below(60),
                   1700000000000ull + dice.below(100000000000ull));
    // offset is zero or negative, down to -719, so the page holds signed integers as well; owner
    // is always null.
    fmt::format_to(std::back_inserter(out), R"(,"managed":{},"internet_facing":{},"owner":null,"offset":{})",
                   dice.chance(70) ? "true" : "false", dice.chance(15) ? "true" : "false",
                   -static_cast<std::int64_t>(dice.below(720)));
    // One to three interfaces, each with two ipv4 strings, a null ipv6 and a speed of 1000 or
    // 10000.
    out += R"(,"network_interfaces":[)";
    for (int n = 0, count = 1 + static_cast<int>(dice.below(3)); n < count; ++n) {
        if (n > 0) out += ',';
        fmt::format_to(std::back_inserter(out),
                       R"({{"name":"eth{}","mac":"00:1a:{:02x}:{:02x}:{:02x}:{:02x}","ipv4":["{}","{}"],"ipv6":null,)"
                       R"("speed_mbps":{},"up":{}}})",
                       n, dice.below(256), dice.below(256), dice.below(256), dice.below(256), ip(dice), ip(dice),
                       dice.chance(50) ? 1000 : 10000, dice.chance(90) ? "true" : "false");
    }
    // Eight to seventeen software entries; size_kb divides an integer by 7.0, so 10 gives 1.429.
    out += R"(],"software":[)";
    for (int n = 0, count = 8 + static_cast<int>(dice.below(10)); n < count; ++n) {
        if (n > 0) out += ',';
        fmt::format_to(std::back_inserter(out), R"({{"name":"{}","version":"{}.{}.{}","installed":{},"size_kb":{:.3f}}})",
                       words(dice, 2), dice.below(10), dice.below(30), dice.below(200), dice.below(2000000000ull),
                       static_cast<double>(dice.below(10000000)) / 7.0);
    }
    // Zero to five tags, so some items carry an empty array.
    out += R"(],"tags":[)";
    for (int n = 0, count = static_cast<int>(dice.below(6)); n < count; ++n) {
        if (n > 0) out += ',';
        fmt::format_to(std::back_inserter(out), R"({{"key":"{}","value":"{}"}})", dice.pick(kWords), words(dice, 1));
    }
    out += R"(],"vulnerabilities":{"critical":)";
    fmt::format_to(std::back_inserter(out), R"({},"high":{},"medium":{},"low":{},"ids":[)", dice.below(5),
                   dice.below(20), dice.below(50), dice.below(100));
    for (int n = 0, count = static_cast<int>(dice.below(8)); n < count; ++n) {
        if (n > 0) out += ',';
        // 15 + below(10) makes the year 2015..2024, and the number is padded to five digits.
        fmt::format_to(std::back_inserter(out), R"("CVE-20{}-{:05}")", 15 + dice.below(10), dice.below(99999));
    }
    // The leading ]} closes the ids array and the vulnerabilities object; lat spans -90 up to just
    // under 90 and lon -180 up to just under 180.
    fmt::format_to(std::back_inserter(out), R"(]}},"location":{{"site":"{}","rack":{},"lat":{:.6f},"lon":{:.6f}}})",
                   words(dice, 1), dice.chance(40) ? "null" : "\"R12\"",
                   static_cast<double>(dice.below(180000000)) / 1e6 - 90.0,
                   static_cast<double>(dice.below(360000000)) / 1e6 - 180.0);
    out += ',';
    // Thirty to eighty-nine words followed by the escaped tail, making this the longest text of
    // each item.
    append_string(out, "notes", words(dice, 30 + static_cast<int>(dice.below(60))) + "\n\t\"quoted\" \\ end");
    out += '}';
    return out;
}

// Exactly 250 items in one array, then a fixed pagination object; the count checks and the
// item_bytes divisor below assume that count.
std::string asset_page(std::uint64_t seed) {
    Dice dice(seed);
    std::string out = R"({"items":[)";
    for (int i = 0; i < 250; ++i) {
        if (i > 0) out += ',';
        out += asset(dice, i);
    }
    out += R"(],"pagination":{"total":100000,"page":3,"per_page":250}})";
    return out;
}

const std::string& page() {
    // A function-local static: built on the first call, before any timing loop starts, and shared,
    // so every benchmark reads the same bytes and generation is never timed.
    static const std::string text = asset_page(0x9e3779b97f4a7c15ull);
    return text;
}

// Bytes processed is iterations times page size, so throughput shows as bytes per second;
// item_bytes divides the whole page by 250, so it also spreads the commas and the outer wrapper
// over the items.
void report(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["item_bytes"] = static_cast<double>(text.size()) / 250.0;
}

// The result is destroyed at the end of each iteration, inside the timing, so freeing the items is
// counted here.
void BM_Morvex_UnifiedAssets(benchmark::State& state) {
    const std::string& text = page();
    for (auto _ : state) {
        auto result = morvex::json::parse<morvex::UnifiedAssets>(text, morvex::json::Input::Text);
        // A failed read or a wrong item count ends the run with an error rather than timing a
        // broken read.
        if (!result || result->items.size() != 250) state.SkipWithError("page did not read");
        benchmark::DoNotOptimize(result);
    }
    report(state, text);
}

// The same read with the page freed outside the timing: what the reading
// itself costs, apart from handing the memory back.
void BM_Morvex_UnifiedAssets_KeepPage(benchmark::State& state) {
    const std::string& text = page();
    for (auto _ : state) {
        auto result = morvex::json::parse<morvex::UnifiedAssets>(text, morvex::json::Input::Text);
        if (!result || result->items.size() != 250) state.SkipWithError("page did not read");
        benchmark::DoNotOptimize(result);
        // Pausing and resuming the clock costs some time of its own, so this run is best read next
        // to the plain one rather than on its own.
        state.PauseTiming();
        result = {};
        state.ResumeTiming();
    }
    report(state, text);
}

// Makes nothing of what it is handed, so that only the reader's walk is timed.
class CountingBuilder final : public morvex::json::Builder {
public:
    // Grows by one for each event the reader hands over, across all iterations, since the builder
    // is never reset.
    std::size_t pieces = 0;
    // Every event returns true, so this builder never stops a read.
    bool null() override { return count(); }
    bool boolean(bool) override { return count(); }
    bool number(const morvex::json::Number&) override { return count(); }
    bool string(std::string_view) override { return count(); }
    bool begin_array() override { return count(); }
    bool end_array(std::size_t) override { return count(); }
    bool begin_object() override { return count(); }
    bool end_object(std::span<const std::string>, std::span<const std::uint32_t>, std::uint64_t) override {
        return count();
    }
    // Nothing is kept, so there is nothing to throw away.
    void discard_unfinished() noexcept override {}

private:
    bool count() {
        ++pieces;
        return true;
    }
};

// The builder path as a query runs it: the pages share the builder's shapes.
void BM_Morvex_UnifiedAssets_Builder(benchmark::State& state) {
    const std::string& text = page();
    // Made once outside the loop, so every iteration reads with the same builder and the same
    // shapes.
    CountingBuilder builder;
    for (auto _ : state) {
        morvex::UnifiedAssetsBuilt out;
        // Items go to the counting builder through this pointer, and items.count records how many
        // were handed on.
        out.items.builder = &builder;
        auto result = morvex::json::read_into(text, morvex::json::Input::Text, out, &builder.shapes());
        if (!result || out.items.count != 250) state.SkipWithError("page did not read");
        // pieces is the builder's only output, so keeping it live keeps the read from being
        // optimised away.
        benchmark::DoNotOptimize(builder.pieces);
    }
    report(state, text);
}

// The only run that reads with Input::Bytes; the typed runs use Input::Text.
void BM_Morvex_ValueBytes(benchmark::State& state) {
    const std::string& text = page();
    for (auto _ : state) {
        auto result = morvex::json::parse_value(text, morvex::json::Input::Bytes);
        if (!result) state.SkipWithError("page did not read");
        benchmark::DoNotOptimize(result);
    }
    report(state, text);
}

void BM_Simdjson_Dom(benchmark::State& state) {
    const std::string& text = page();
    // The padded copy is made once, so copying is not timed; the parser is reused too, keeping its
    // buffers across iterations.
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        // root points into the parser's memory and is valid until the next parse, which is enough
        // for DoNotOptimize.
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("simdjson failed");
        benchmark::DoNotOptimize(root);
    }
    report(state, text);
}

// Every run reports time per page in microseconds.
BENCHMARK(BM_Morvex_UnifiedAssets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Morvex_UnifiedAssets_KeepPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Morvex_UnifiedAssets_Builder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Morvex_ValueBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Simdjson_Dom)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
