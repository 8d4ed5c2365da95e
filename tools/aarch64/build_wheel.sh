#!/usr/bin/env bash
# Inside an arm64 tree: builds the wheel for one interpreter and repairs it with auditwheel.
#
# Usage (as tools/aarch64/in_tree.sh runs it): build_wheel.sh PYTHON RAW_DIR DIST
#
# C++ is compiled by the host's x86-64 cross compiler (in_tree.sh --cross-compiler), run natively;
# CMake, pip and auditwheel run emulated. Same flags as on x86-64: the aarch64 baseline
# (ARMv8-A, NEON included), nothing newer. MORVEX_AARCH64_CXX=g++ compiles with the tree's own,
# emulated compiler instead.
set -euo pipefail
cd "$(dirname "$0")/../.."

[[ $# -eq 3 ]] || { echo "usage: $0 PYTHON RAW_DIR DIST" >&2; exit 2; }
python=$1 raw=$2 dist=$3
version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
tag=cp${version/./}
venv=$(tools/aarch64/build_venv.sh "$python")

rm -rf "$raw" && mkdir -p "$raw" "$dist"
started=$SECONDS
CXX=${MORVEX_AARCH64_CXX:-aarch64-linux-gnu-g++} "$venv/bin/python" -m pip wheel -q --no-deps --no-build-isolation -w "$raw" .
echo "built the $tag wheel in $((SECONDS - started)) s"
rm -f "$dist"/morvex_api-*-"$tag-$tag"-*aarch64.whl
PATH=$venv/bin:$PATH auditwheel repair -w "$dist" "$raw"/morvex_api-*.whl
PATH=$venv/bin:$PATH auditwheel show "$dist"/morvex_api-*-"$tag-$tag"-*aarch64.whl
