#!/usr/bin/env bash
# Makes (once, then only brings up to date) an arm64 Debian tree with what building the wheel and
# running the whole suite need, for running under qemu-user-static.
#
# Usage: tools/aarch64/make_tree.sh SUITE [TREE]
#   SUITE  bookworm (Python 3.11), trixie (3.13) or another Debian suite
#   TREE   default $MORVEX_INTERPRETERS/debian-SUITE-arm64 ($HOME/.cache/morvex-api/interpreters)
#
# The builds compile with the host's cross compiler to arm64 (in_tree.sh --cross-compiler): the
# kernel runs it natively, so C++ compiles at the host's speed while everything else (Python,
# CMake, the tests) runs emulated. The tree's own g++ is there for comparison and as a fallback.
set -euo pipefail
source "$(dirname "$0")/common.sh"

[[ $# -ge 1 && $# -le 2 ]] || die "usage: $0 SUITE [TREE]"
suite=$1
tree=${2:-$(tree_for_suite "$suite")}
[[ $(id -u) == 0 ]] || die "making a Debian tree needs root (debootstrap, chroot)"

packages=(
    # building the wheel
    g++ make pkg-config ca-certificates openssl libcurl4-openssl-dev libssl-dev
    libtomlplusplus-dev libfmt-dev python3-dev python3-venv
    # the C++ tests and benchmarks, and the servers and proxies the suite runs
    libgtest-dev libbenchmark-dev libsimdjson-dev nginx squid tinyproxy
)
stamp=$tree/.morvex-tree
wanted="suite=$suite packages=${packages[*]}"
if [[ -f $stamp && $(cat "$stamp") == "$wanted" ]]; then
    echo "arm64 tree for $suite up to date at $tree"
    exit 0
fi

install_host_packages debootstrap qemu-user-static binfmt-support g++-aarch64-linux-gnu
enable_arm64_emulation
mirror=$("$(dirname "$0")/../debian_mirror.sh" main)
security=$("$(dirname "$0")/../debian_mirror.sh" security 2>/dev/null || true)

if [[ ! -f $tree/.debootstrap-done ]]; then
    partial=$tree.partial
    rm -rf "$partial"
    mkdir -p "$(dirname "$tree")"
    echo "debootstrap $suite arm64 into $tree"
    debootstrap --arch=arm64 --variant=minbase --foreign "$suite" "$partial" "$mirror"
    # The second stage runs arm64 programs; its /proc lives in a namespace of its own.
    unshare --mount --propagation private -- bash -euc \
        'mount -t proc proc "$1/proc" && chroot "$1" /debootstrap/debootstrap --second-stage' _ "$partial"
    rm -rf "$tree"
    mv "$partial" "$tree"
    touch "$tree/.debootstrap-done"
fi

# apt inside the tree goes through the host's network settings, to the host's mirror.
{
    echo "deb $mirror $suite main"
    if [[ $suite != unstable && $suite != sid ]]; then
        echo "deb $mirror $suite-updates main"
        if [[ -n $security ]]; then echo "deb $security $suite-security main"; fi
    fi
} >"$tree/etc/apt/sources.list"
rm -f "$tree"/etc/apt/sources.list.d/*
for conf in /etc/apt/apt.conf.d/*; do
    if grep -q '^Acquire::' "$conf" 2>/dev/null; then cp "$conf" "$tree/etc/apt/apt.conf.d/"; fi
done
# Services installed into the tree are never started by their packages.
printf '#!/bin/sh\nexit 101\n' >"$tree/usr/sbin/policy-rc.d"
chmod 755 "$tree/usr/sbin/policy-rc.d"

"$(dirname "$0")/in_tree.sh" "$tree" --env DEBIAN_FRONTEND=noninteractive -- bash -euc '
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "$@" >/dev/null
    apt-get clean
' _ "${packages[@]}"
# pip in the tree trusts what the host trusts (a TLS-inspecting proxy's authority included).
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$tree/usr/local/share/ca-certificates/"
    "$(dirname "$0")/in_tree.sh" "$tree" -- update-ca-certificates >/dev/null
fi
echo "$wanted" >"$stamp"
echo "arm64 tree for $suite ready at $tree"
