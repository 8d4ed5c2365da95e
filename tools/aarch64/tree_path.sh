#!/usr/bin/env bash
# Prints where the arm64 tree of a Debian suite is kept.
# Usage: tools/aarch64/tree_path.sh SUITE
set -euo pipefail
source "$(dirname "$0")/common.sh"
[[ $# -eq 1 ]] || die "usage: $0 SUITE"
tree_for_suite "$1"
