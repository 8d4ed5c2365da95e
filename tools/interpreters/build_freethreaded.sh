#!/usr/bin/env bash
# Builds free-threaded CPython 3.13 (3.13t) from Debian trixie's python3.13 source package.
#
# Usage: tools/interpreters/build_freethreaded.sh [CACHE_DIR]
#   CACHE_DIR  where the interpreter is installed; default $MORVEX_INTERPRETER_CACHE or
#              $HOME/.cache/morvex-api/interpreters/cpython-3.13t
# The last line of standard output is the interpreter's path (CACHE_DIR/bin/python3.13t).
# A second run with the interpreter in place prints that path and does nothing else.
#
# The source comes from the Debian mirror this machine's apt already uses, through apt itself
# with a private configuration: apt checks the Release signature against Debian's archive
# keyring and the hashes of the files it fetches, since this is code we compile and run.
# Upstream CPython is configured from the orig tarball with --disable-gil; no PGO, no LTO and
# no test run, so it builds in minutes on two cores. The test modules stay in (the suite uses
# _testcapi to start a subinterpreter).
set -euo pipefail

SOURCE_PACKAGE=python3.13
SUITE=trixie
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
BUILD_PACKAGES=(gcc make dpkg-dev xz-utils debian-archive-keyring libssl-dev zlib1g-dev libffi-dev
  libbz2-dev liblzma-dev libsqlite3-dev libreadline-dev libncurses-dev uuid-dev libgdbm-dev)

cache_dir=${1:-${MORVEX_INTERPRETER_CACHE:-$HOME/.cache/morvex-api/interpreters/cpython-3.13t}}
interpreter=$cache_dir/bin/python3.13t

log() { echo "build_freethreaded: $*" >&2; }

interpreter_works() {
  [ -x "$interpreter" ] &&
    "$interpreter" -c 'import sys, ssl, sysconfig, _testcapi; sys.exit(0 if sysconfig.get_config_var("Py_GIL_DISABLED") else 1)' \
      >/dev/null 2>&1
}

if interpreter_works; then
  echo "$interpreter"
  exit 0
fi

install_build_packages() {
  local missing=() package
  for package in "${BUILD_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    log "missing Debian packages: ${missing[*]}"
    log "install them with:"
    log "  sudo apt-get install --no-install-recommends ${missing[*]}"
    exit 1
  fi
  log "installing Debian packages: ${missing[*]}"
  # Several builds may share the machine: wait for dpkg's lock rather than fail on it.
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}" >&2
}

install_build_packages

mirror=$("$(dirname "$(realpath "$0")")/../debian_mirror.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/morvex-cpython-3.13t.XXXXXX")
trap 'rm -rf "$work"' EXIT

# apt with its own sources, lists and cache: the machine's apt state stays untouched.
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/etc" "$work/source"
cat >"$work/apt/etc/sources.list" <<EOF
deb-src [signed-by=$KEYRING] $mirror $SUITE main
EOF
apt_options=(
  -o "Dir::Etc::SourceList=$work/apt/etc/sources.list"
  -o "Dir::Etc::SourceParts=$work/apt/etc/none"
  -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache=$work/apt/cache"
  -o "Dir::State::Status=/var/lib/dpkg/status"
  -o "APT::Sandbox::User=root"
  -o "Acquire::Languages=none"
)
[ "$(id -u)" = 0 ] || apt_options+=(-o "Debug::NoLocking=1")

log "fetching $SOURCE_PACKAGE from $SUITE"
apt-get "${apt_options[@]}" -qq update >&2
(cd "$work/source" && apt-get "${apt_options[@]}" -qq source --download-only "$SOURCE_PACKAGE" >&2)

orig=$(ls "$work/source/${SOURCE_PACKAGE}_"*.orig.tar.* 2>/dev/null | head -n 1)
[ -n "$orig" ] || { log "no upstream tarball in the $SOURCE_PACKAGE source package"; exit 1; }
mkdir -p "$work/cpython"
tar -xf "$orig" -C "$work/cpython" --strip-components=1

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2
log "configuring and building $(basename "$orig") with --disable-gil (-j$jobs)"
# Installed under a temporary name first: an interrupted build never leaves a half cache behind.
staging=$cache_dir.partial
rm -rf "$staging"
mkdir -p "$(dirname "$cache_dir")"
(
  cd "$work/cpython"
  ./configure --disable-gil --prefix="$cache_dir" --with-ensurepip=install \
    >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
  make -j"$jobs" >"$work/make.log" 2>&1 || { tail -n 60 "$work/make.log" >&2; exit 1; }
  make install DESTDIR="$staging" >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log" >&2; exit 1; }
)
rm -rf "$cache_dir"
mv "$staging$cache_dir" "$cache_dir"
rm -rf "$staging"

interpreter_works || { log "the built interpreter does not run or is not free-threaded"; exit 1; }
log "installed $("$interpreter" -VV | head -n 1)"
echo "$interpreter"
