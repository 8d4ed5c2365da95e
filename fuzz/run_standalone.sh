#!/usr/bin/env bash
# Runs every fuzz target through the plain driver for a bounded time, one
# after another, and fails on any finding (saved under BUILD_DIR/artifacts/).
#   fuzz/run_standalone.sh BUILD_DIR SECONDS [RANDOM_SEED]
set -uo pipefail

build=${1:?build directory}
seconds=${2:?seconds per target}
seed=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
targets=(json_value get_body post_body query config)

case "$seconds" in ''|*[!0-9]*) echo "seconds must be a whole number: $seconds" >&2; exit 2 ;; esac
status=0
for target in "${targets[@]}"; do
    driver="$build/fuzz/${target}_standalone"
    [ -x "$driver" ] || { echo "missing $driver" >&2; exit 2; }
    dictionary="$here/json.dict"
    [ "$target" = config ] && dictionary="$here/toml.dict"
    mkdir -p "$build/artifacts/$target"
    "$driver" "$seconds" "$seed" "$build/artifacts/$target/" "$dictionary" "$build/fuzz/seeds/$target" || {
        echo "$target: FAILED (exit $?), input in $build/artifacts/$target/"
        status=1
    }
done
exit "$status"
