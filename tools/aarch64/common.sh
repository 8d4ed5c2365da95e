# Shared by the scripts of this folder: where the arm64 trees live and how the host reaches them.
# Sourced, not run.

# One tree per Debian suite, cached across runs; MORVEX_INTERPRETERS moves the cache.
interpreter_cache() {
    echo "${MORVEX_INTERPRETERS:-$HOME/.cache/morvex-api/interpreters}"
}

tree_for_suite() {
    echo "$(interpreter_cache)/debian-$1-arm64"
}

die() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

# Installs the host's Debian packages named in "$@" that are missing (as root only).
install_host_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    [[ $(id -u) == 0 ]] || die "missing Debian packages: ${missing[*]} (run as root, or install them)"
    echo "installing Debian packages: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# arm64 programs run through qemu-user-static, registered with the "fix binary" flag so that
# the emulator is found from inside a chroot too. Idempotent.
enable_arm64_emulation() {
    install_host_packages qemu-user-static binfmt-support
    local registry=/proc/sys/fs/binfmt_misc
    if [[ ! -e $registry/register ]]; then
        mount -t binfmt_misc binfmt_misc "$registry" || die "cannot mount binfmt_misc on $registry"
    fi
    if [[ ! -e $registry/qemu-aarch64 ]]; then
        update-binfmts --import qemu-aarch64 >/dev/null 2>&1 || true
        update-binfmts --enable qemu-aarch64 || die "cannot register qemu-aarch64 with binfmt_misc"
    fi
    grep -q '^enabled' "$registry/qemu-aarch64" || echo 1 >"$registry/qemu-aarch64"
    grep -q '^flags:.*F' "$registry/qemu-aarch64" ||
        die "qemu-aarch64 is registered without the F flag: arm64 programs would not run inside a chroot"
}
