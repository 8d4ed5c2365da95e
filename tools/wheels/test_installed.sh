#!/usr/bin/env bash
# Installs a built package into a fresh venv and runs the whole Python suite against it, from a
# folder outside the source tree, so that nothing but the installed module can be imported.
#
# Usage: tools/wheels/test_installed.sh [--build] PYTHON PACKAGE
#   PACKAGE  a wheel, or with --build an sdist that pip builds first
set -euo pipefail

build=no
if [[ ${1:-} == --build ]]; then build=yes; shift; fi
if [[ $# -ne 2 ]]; then
    echo "usage: $0 [--build] PYTHON PACKAGE" >&2
    exit 2
fi
python=$1
package=$2
[[ -n $python && -x $python ]] || { echo "no interpreter: '$python'" >&2; exit 2; }
[[ -f $package ]] || { echo "no package: '$package' (run make wheels first)" >&2; exit 2; }
package=$(realpath "$package")
source_tree=$(realpath "$(dirname "$0")/../..")

work=$(mktemp -d "${TMPDIR:-/tmp}/morvex-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Readable by everyone: some tests switch to another user id.
chmod 755 "$work"
"$python" -m venv "$work/venv"
venv_python=$work/venv/bin/python
"$venv_python" -m pip install -q --upgrade pip
if [[ $build == yes ]]; then
    # The build backend comes from the package index, as for any user.
    "$venv_python" -m pip install -q --no-cache-dir "$package"
else
    "$venv_python" -m pip install -q --no-index "$package"
fi
# What the suite needs besides the package (the test extra, without mypy).
"$venv_python" -m pip install -q "pytest>=8" "tomli>=2; python_version < '3.11'"

# The tests, their data, the fake platform and the CMake modules that tests check, laid out as
# in the source tree.
mkdir "$work/suite"
cp -r "$source_tree/tests" "$source_tree/tools" "$work/suite/"
if [[ -d $source_tree/cmake ]]; then cp -r "$source_tree/cmake" "$work/suite/"; fi
find "$work/suite" -name __pycache__ -prune -exec rm -rf {} +

cd "$work/suite"
"$venv_python" -I - "$work/venv" <<'PY'
import pathlib, sys
import morvex_api
where = pathlib.Path(morvex_api.__file__).resolve()
venv = pathlib.Path(sys.argv[1]).resolve()
if venv not in where.parents:
    sys.exit(f"morvex_api came from {where}, not from the venv under test")
print(f"testing {where} on Python {sys.version.split()[0]}")
PY
# No cache folder, no rootdir inside the source tree: only the venv provides morvex_api.
env -u PYTHONPATH "$work/venv/bin/pytest" -q -ra -p no:cacheprovider --rootdir "$work/suite" \
    --basetemp "$work/tmp" tests/python
