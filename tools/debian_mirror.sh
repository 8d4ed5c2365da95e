#!/usr/bin/env bash
# Prints the Debian mirror this host's apt uses, read from its sources at run time so that no
# address is ever written down. Usage: tools/debian_mirror.sh [main|security] (default main).
# Both source formats: one-line (deb [options] URI suite components) and deb822 stanzas.
set -euo pipefail
kind=${1:-main}
[[ $kind == main || $kind == security ]] || { echo "usage: $0 [main|security]" >&2; exit 2; }
files=()
for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] && files+=("$file")
done
[[ ${#files[@]} -gt 0 ]] || { echo "no apt sources on this host" >&2; exit 1; }
mirror=$(awk -v kind="$kind" '
    function pick(uri, suites) {
        if (uri !~ /^https?:/) return
        security = (suites ~ /-security/ || uri ~ /security/)
        if ((kind == "security") == security && !found) { print uri; found = 1 }
    }
    /^[ \t]*#/ { next }
    /^deb[ \t]/ {
        n = split($0, f, /[ \t]+/); i = 2
        if (f[i] ~ /^\[/) { while (i <= n && f[i] !~ /\]$/) i++; i++ }
        pick(f[i], f[i + 1]); next
    }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { suites = $0 }
    /^[ \t]*$/ { if (uri != "") pick(uri, suites); uri = ""; suites = "" }
    END { if (uri != "") pick(uri, suites) }
' "${files[@]}")
[[ -n $mirror ]] || { echo "no $kind Debian mirror in this host's apt sources" >&2; exit 1; }
echo "${mirror%/}"
