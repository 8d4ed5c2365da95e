#!/usr/bin/env bash
# Runs every fuzz target for a bounded time and fails on any crash, sanitizer
# report, timeout, out-of-memory or leak.
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS [PARALLEL]
# Each target grows its corpus in BUILD_DIR/corpus/<target> (seeded from
# BUILD_DIR/fuzz/seeds/<target>); findings go to BUILD_DIR/artifacts/<target>/
# and the full log to BUILD_DIR/logs/<target>.log.
set -uo pipefail

build=${1:?build directory}
seconds=${2:?seconds per target}
parallel=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
targets=(json_value get_body post_body query config url)

case "$seconds" in ''|*[!0-9]*) echo "seconds must be a whole number: $seconds" >&2; exit 2 ;; esac
case "$parallel" in ''|*[!0-9]*|0) echo "parallel must be a positive number: $parallel" >&2; exit 2 ;; esac

dictionary() {
    case "$1" in
        config) echo "$here/toml.dict" ;;
        url) echo "$here/url.dict" ;;
        *) echo "$here/json.dict" ;;
    esac
}

run_one() {
    local target=$1
    local corpus="$build/corpus/$target" artifacts="$build/artifacts/$target" log="$build/logs/$target.log"
    mkdir -p "$corpus" "$artifacts" "$build/logs"
    # Leaks are findings too; UBSan halts on the first report.
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:strict_string_checks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/${target}_fuzzer" "$corpus" "$build/fuzz/seeds/$target" \
        -dict="$(dictionary "$target")" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1
    echo $? >"$build/logs/$target.rc"
}

for target in "${targets[@]}"; do
    if [ ! -x "$build/fuzz/${target}_fuzzer" ]; then echo "missing $build/fuzz/${target}_fuzzer" >&2; exit 2; fi
    rm -f "$build/logs/$target.rc"
done

running=0
for target in "${targets[@]}"; do
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
printf '%-12s %12s %10s %8s %s\n' target executions "exec/s" corpus result
for target in "${targets[@]}"; do
    log="$build/logs/$target.log"
    rc=$(cat "$build/logs/$target.rc" 2>/dev/null || echo missing)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
    corpus=$(find "$build/corpus/$target" -type f | wc -l)
    result=ok
    if [ "$rc" != 0 ] || grep -qE '^(==[0-9]+==ERROR|SUMMARY: |.*runtime error: |invariant broken)' "$log"; then
        result="FAILED (exit $rc, see $log)"
        status=1
    fi
    printf '%-12s %12s %10s %8s %s\n' "$target" "${execs:-?}" "${speed:-?}" "$corpus" "$result"
done
if [ "$status" != 0 ]; then
    for target in "${targets[@]}"; do
        rc=$(cat "$build/logs/$target.rc" 2>/dev/null || echo missing)
        if [ "$rc" != 0 ]; then
            echo "---- $target (last lines of $build/logs/$target.log)"
            tail -n 60 "$build/logs/$target.log"
        fi
    done
fi
exit "$status"
