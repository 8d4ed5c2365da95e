// Forming request URLs: every request parses its URL once (and a redirect's
// Location once more), so this is the cost each request pays before curl.
//
//   build/<dir>/benchmarks/url_parse_bench --benchmark_min_time=0.5 --benchmark_repetitions=10 \
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>

#include "morvex/url/url.hpp"

namespace {

using morvex::http::parse_url;

// Parses the same text each iteration; DoNotOptimize keeps the result live so the parse is not
// dropped.
void parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto url = parse_url(text);
        benchmark::DoNotOptimize(url);
    }
    // Throughput counts the URL's length once per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ApiHost(benchmark::State& state) { parse(state, "https://api.example.com/v1/admin/org"); }
void BM_HostNeedingLowerCase(benchmark::State& state) {
    // Mixed-case host, an explicit port 443 under https, and a doubled slash at the start of the
    // path.
    parse(state, "https://API.Example.COM:443//v3/integration-platform/all/integration/all/config");
}
void BM_LoopbackWithPort(benchmark::State& state) { parse(state, "http://127.0.0.1:8080/v3/asset/device"); }
void BM_Ipv6(benchmark::State& state) { parse(state, "http://[2001:db8:0:0:0:0:0:1]:8443/v2/tag/asset/unified/device"); }
void BM_InternationalHost(benchmark::State& state) {
    // Split into two literals because c is a hex digit and would otherwise join the \xbc escape.
    parse(state, "https://b\xc3\xbc" "cher.example.de/v1/admin/org");
}
void BM_EncodedPathAndQuery(benchmark::State& state) {
    // The path and query carry spaces, raw UTF-8 bytes and quotes, and a fragment follows.
    parse(state, "https://api.example.com/v3/asset/device/a b/\xc3\xbc?q=a b&c='x'#frag");
}
void BM_NoScheme(benchmark::State& state) { parse(state, "api.example.com/v1/admin/org"); }

void BM_JoinRedirect(benchmark::State& state) {
    // The base is parsed once outside the loop, so only join is timed; a failed parse skips the
    // run instead of dereferencing an empty result.
    auto base = parse_url("https://api.example.com/v3/asset/device");
    if (!base) {
        state.SkipWithError("base did not parse");
        return;
    }
    for (auto _ : state) {
        auto url = base->join("/v3/asset/device?page=2");
        benchmark::DoNotOptimize(url);
    }
}

BENCHMARK(BM_ApiHost);
BENCHMARK(BM_HostNeedingLowerCase);
BENCHMARK(BM_LoopbackWithPort);
BENCHMARK(BM_Ipv6);
BENCHMARK(BM_InternationalHost);
BENCHMARK(BM_EncodedPathAndQuery);
BENCHMARK(BM_NoScheme);
BENCHMARK(BM_JoinRedirect);

}  // namespace

BENCHMARK_MAIN();
