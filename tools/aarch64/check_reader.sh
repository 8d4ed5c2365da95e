#!/usr/bin/env bash
# Inside an arm64 tree: what proves the reader's NEON paths, built by the cross compiler and run
# emulated.
#
# Usage (as tools/aarch64/in_tree.sh runs it): check_reader.sh PYTHON tests|fuzz|bench [SECONDS]
#   tests  the C++ unit tests, golden cases and byte-by-byte references included
#   fuzz   every fuzz target through the plain driver for SECONDS each, with UBSan (libFuzzer needs
#          clang, which would compile emulated here)
#   bench  the reader's benchmark built with NEON and built scalar (MORVEX_JSON_SCALAR), side by side
set -euo pipefail
cd "$(dirname "$0")/../.."

[[ $# -ge 2 ]] || { echo "usage: $0 PYTHON tests|fuzz|bench [SECONDS]" >&2; exit 2; }
python=$1 what=$2 seconds=${3:-30}
venv=$(tools/aarch64/build_venv.sh "$python")
export PATH=$venv/bin:$PATH CXX=aarch64-linux-gnu-g++
builds=build/aarch64
jobs=$(nproc)

configure_and_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DMORVEX_BUILD_EXTENSION=OFF -DPython_EXECUTABLE="$venv/bin/python" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

case $what in
    tests)
        configure_and_build $builds/cpp -DMORVEX_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
        $builds/cpp/morvex_unit_tests --gtest_brief=1
        ;;
    fuzz)
        configure_and_build $builds/fuzz -DMORVEX_BUILD_FUZZ_STANDALONE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
            "-DMORVEX_SANITIZE=-fsanitize=undefined;-fno-sanitize-recover=undefined"
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 fuzz/run_standalone.sh $builds/fuzz "$seconds"
        ;;
    bench)
        for flavour in neon scalar; do
            scalar=OFF
            [[ $flavour == scalar ]] && scalar=ON
            configure_and_build $builds/bench-$flavour -DMORVEX_BUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release \
                -DMORVEX_JSON_SCALAR=$scalar
        done
        for flavour in neon scalar; do
            echo "---- $flavour"
            $builds/bench-$flavour/benchmarks/json_reader_bench --benchmark_filter=BM_Morvex \
                --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
        done
        ;;
    *) echo "unknown check: $what" >&2; exit 2 ;;
esac
