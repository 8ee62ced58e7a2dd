#!/usr/bin/env bash
# The Debian packages as a distribution's checker sees them: lintian on the three packages
# that `make package` left in build/ reports no error and no warning. Every tag it gives
# (informational and pedantic ones too) is shown.
#
#     lintian.sh SOURCE_DIR VERSION
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR VERSION" >&2; exit 2; }
SOURCE_DIR=$1
VERSION=$2
ARCH=$(dpkg --print-architecture)
command -v lintian >/dev/null || { echo "error: lintian is not installed" >&2; exit 1; }

debs=()
for package in "libvesklib${VERSION%%.*}" libvesklib-dev vesklog; do
    deb=$SOURCE_DIR/build/${package}_${VERSION}_${ARCH}.deb
    [ -f "$deb" ] || { echo "error: no $deb: run make package first" >&2; exit 1; }
    debs+=("$deb")
done
# lintian's exit status counts errors only (its default --fail-on): the tags decide.
report=$(lintian --display-info --pedantic --tag-display-limit 0 "${debs[@]}" 2>&1 || true)
echo "$report"
if grep -E '^[EW]: ' <<<"$report" >/dev/null; then
    echo "error: lintian reports the errors and warnings above" >&2
    exit 1
fi
if grep -E '^(internal error|Cannot|Usage)' <<<"$report" >/dev/null; then
    echo "error: lintian did not run through" >&2
    exit 1
fi
echo "ok: lintian: no error and no warning on ${debs[*]##*/}"
