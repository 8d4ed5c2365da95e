#!/usr/bin/env bash
# Runs a command as root inside an arm64 tree, through qemu-user-static.
#
# Usage: tools/aarch64/in_tree.sh TREE [--cross-compiler] [--bind HOST:INSIDE[:ro]]... [--env NAME=VALUE]...
#                                 -- COMMAND...
#
# --cross-compiler makes the host's x86-64 cross compiler to arm64 callable inside as
# aarch64-linux-gnu-g++, at its usual place: its programs, its arm64 C and C++ runtimes and the
# x86-64 libraries it loads appear where it looks for them, read-only; the kernel runs it natively.
#
# /proc, /sys, /dev, the binds and the compiler exist only in a private mount namespace of this
# command: they go away with its last process, however it ends, and never pile up on the host.
set -euo pipefail
source "$(dirname "$0")/common.sh"

[[ $# -ge 1 ]] || die "usage: $0 TREE [--cross-compiler] [--bind HOST:INSIDE[:ro]]... [--env NAME=VALUE]... -- COMMAND..."
tree=$(realpath "$1"); shift
[[ -x $tree/bin/sh ]] || die "no arm64 tree at $tree (make it with tools/aarch64/make_tree.sh)"
# The tree shares the host's network and name: it resolves names as the host does.
binds=(/etc/hosts:/etc/hosts:ro /etc/resolv.conf:/etc/resolv.conf:ro)
cross_programs=()
environment=(HOME=/root LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
while [[ $# -gt 0 && $1 != -- ]]; do
    case $1 in
        --bind) binds+=("$2"); shift 2 ;;
        --env) environment+=("$2"); shift 2 ;;
        --cross-compiler)
            install_host_packages g++-aarch64-linux-gnu
            for folder in /usr/lib/gcc-cross /usr/aarch64-linux-gnu /usr/lib/x86_64-linux-gnu /usr/lib64; do
                binds+=("$folder:$folder:ro")
            done
            cross_programs=(/usr/bin/aarch64-linux-gnu-*)
            # Where x86-64 programs name their loader (an arm64 tree has no /lib64 of its own).
            [[ -e $tree/lib64 || -L $tree/lib64 ]] || ln -s usr/lib64 "$tree/lib64"
            shift ;;
        *) die "unknown option $1" ;;
    esac
done
[[ ${1:-} == -- ]] || die "no command (put it after --)"
shift
[[ $# -gt 0 ]] || die "no command"
# What the host's settings say about the suite, pip and CI carries over; nothing else does.
while IFS='=' read -r name _; do
    case $name in
        MORVEX_*|CI|PIP_DEFAULT_TIMEOUT|PIP_DISABLE_PIP_VERSION_CHECK) environment+=("$name=${!name}") ;;
    esac
done < <(env)

enable_arm64_emulation
# The mounts are made by a child shell in its own namespace, from arguments only. The compiler's
# programs join the tree's /usr/bin through a read-only overlay that lays a tmpfs copy of them
# over it.
exec unshare --mount --propagation private -- bash -euo pipefail -c '
    tree=$1; shift
    # The root inside is a mount point of its own, as programs that make mount namespaces need.
    mount --bind "$tree" "$tree"
    mount -t proc proc "$tree/proc"
    mount --rbind /sys "$tree/sys"
    mount --rbind /dev "$tree/dev"
    while [[ $1 != -- ]]; do
        IFS=: read -r host inside mode <<<"$1"
        if [[ -d $host ]]; then mkdir -p "$tree$inside"; else [[ -e $tree$inside ]] || touch "$tree$inside"; fi
        mount --bind "$host" "$tree$inside"
        [[ $mode != ro ]] || mount -o remount,bind,ro "$tree$inside"
        shift
    done
    shift
    programs=()
    while [[ $1 != -- ]]; do programs+=("$1"); shift; done
    shift
    if [[ ${#programs[@]} -gt 0 ]]; then
        mount -t tmpfs -o size=256m tmpfs "$tree/mnt"
        cp -a "${programs[@]}" "$tree/mnt/"
        mount -t overlay overlay -o "lowerdir=$tree/mnt:$tree/usr/bin" "$tree/usr/bin"
    fi
    exec chroot "$tree" /usr/bin/env -i "$@"
' in_tree "$tree" "${binds[@]}" -- "${cross_programs[@]}" -- "${environment[@]}" "$@"
