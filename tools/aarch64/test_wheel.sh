#!/usr/bin/env bash
# Inside an arm64 tree: the whole suite against the installed wheel in a fresh venv, with every
# component required, then the four methods with the system's libcurl, OpenSSL and nghttp2 hidden
# (and the wheel before repair, which must fail that check).
#
# Usage (as tools/aarch64/in_tree.sh runs it): test_wheel.sh PYTHON WHEEL RAW_WHEEL
set -euo pipefail
cd "$(dirname "$0")/../.."

[[ $# -eq 3 ]] || { echo "usage: $0 PYTHON WHEEL RAW_WHEEL" >&2; exit 2; }
python=$1 wheel=$2 raw_wheel=$3
mitm=/opt/morvex/mitmproxy
if [[ ! -f $mitm/.ready ]]; then
    rm -rf "$mitm"
    python3 -m venv "$mitm"
    "$mitm/bin/python" -m pip install -q --upgrade pip
    "$mitm/bin/python" -m pip install -q "mitmproxy>=11,<13"
    "$mitm/bin/mitmdump" --version
    touch "$mitm/.ready"
fi

started=$SECONDS
MORVEX_MITMDUMP=$mitm/bin/mitmdump MORVEX_REQUIRE_COMPONENTS=1 tools/wheels/test_installed.sh "$python" "$wheel"
echo "the suite took $((SECONDS - started)) s"
"$python" tools/wheels/without_system_libs.py "$wheel"
"$python" tools/wheels/without_system_libs.py --expect-failure "$raw_wheel"
