#!/usr/bin/env bash
# Runs a command inside a Debian tree made by debootstrap, as root, with /proc and /dev mounted.
# The mounts live in a mount namespace of their own: they vanish with the command, however it
# ends, and two commands in the same tree at once do not disturb each other.
#
# Usage: tools/interpreters/in_tree.sh TREE COMMAND [ARGUMENT...]
# The host's resolver settings and CA bundle are copied in first, so that apt and pip inside reach
# and trust what the host does.
set -euo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 TREE COMMAND [ARGUMENT...]" >&2
    exit 2
fi
tree=$(realpath "$1")
shift
[[ -x $tree/usr/bin/env ]] || { echo "no Debian tree at $tree" >&2; exit 2; }
[[ $(id -u) == 0 ]] || { echo "$0 needs root (chroot and mounts)" >&2; exit 2; }

for file in /etc/resolv.conf /etc/hosts; do
    [[ -f $file ]] && cp -L "$file" "$tree$file"
done
if [[ -f /etc/ssl/certs/ca-certificates.crt ]]; then
    mkdir -p "$tree/etc/ssl/certs"
    cp -L /etc/ssl/certs/ca-certificates.crt "$tree/etc/ssl/certs/ca-certificates.crt"
fi

# The tree's own PATH; the rest of the environment (proxy and pip settings) passes through.
exec unshare --mount --propagation private -- /bin/bash -c '
    set -e
    tree=$1; shift
    mount -t proc proc "$tree/proc"
    mount --rbind /dev "$tree/dev"
    exec chroot "$tree" /usr/bin/env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
' in-tree "$tree" "$@"
