#!/usr/bin/env bash
# Installs a wheel into a fresh venv inside a Debian tree (tools/interpreters/unstable_tree.sh)
# and runs the whole Python suite there: the tree's interpreter, C library and libstdc++, and the
# tree's nginx, squid, tinyproxy and mitmproxy in front of the fake platform.
#
# Usage: tools/wheels/test_in_tree.sh TREE PYTHON WHEEL
#   PYTHON  the interpreter's name inside the tree, e.g. python3.14
set -euo pipefail

if [[ $# -ne 3 ]]; then
    echo "usage: $0 TREE PYTHON WHEEL" >&2
    exit 2
fi
tree=$(realpath "$1")
python=$2
wheel=$3
[[ -f $wheel ]] || { echo "no wheel: '$wheel' (run make wheels first)" >&2; exit 2; }
[[ -x $tree/usr/bin/$python ]] || { echo "no $python in $tree (run tools/interpreters/unstable_tree.sh)" >&2; exit 2; }
source_tree=$(realpath "$(dirname "$0")/../..")

work=$(mktemp -d "$tree/tmp/morvex-tree.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
inside=/tmp/$(basename "$work")
# The checkout without what builds leave, so that the script inside finds what it copies.
mkdir "$work/source"
tar -C "$source_tree" --exclude=./.git --exclude=./build --exclude=./dist --exclude='./.venv*' \
    --exclude=__pycache__ -cf - . | tar -C "$work/source" -xf -
cp "$wheel" "$work/"

# The host's paths mean nothing inside; the servers are the tree's, and none may be missing.
env -u TMPDIR -u PYTHONPATH -u MORVEX_MITMDUMP \
    "$source_tree/tools/interpreters/in_tree.sh" "$tree" \
    env MORVEX_REQUIRE_COMPONENTS=1 MORVEX_MITMDUMP=/usr/bin/mitmdump \
    "$inside/source/tools/wheels/test_installed.sh" "/usr/bin/$python" "$inside/$(basename "$wheel")"
