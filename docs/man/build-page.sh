#!/usr/bin/env bash
# build-page.sh SOURCE.scd OUT.1: one manual page, from scdoc source into
# roff, checked as Debian's package checks check installed pages (man
# --warnings through groff): any warning fails and nothing is written.
set -euo pipefail
src=$1
out=$2
tmp="$out.tmp"
trap 'rm -f "$tmp"' EXIT
scdoc <"$src" >"$tmp"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$tmp" 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
    printf '%s: the page does not lint clean:\n%s\n' "$src" "$warnings" >&2
    exit 1
fi
mv "$tmp" "$out"
