#!/usr/bin/env bash
# build-page.sh SOURCE.scd OUT.1 EPOCHFILE: one manual page, from scdoc source
# into roff (OUT.1, to read before installing) and OUT.1.gz (gzip -9n, as
# installed), dated by the seconds in EPOCHFILE (source-date.sh). Checked as
# Debian's package checks check installed pages (man --warnings through
# groff): any warning fails and nothing is written.
set -euo pipefail
src=$1
out=$2
epoch=$(<"$3")
tmp="$out.tmp"
trap 'rm -f "$tmp" "$tmp.gz"' EXIT
SOURCE_DATE_EPOCH=$epoch scdoc <"$src" >"$tmp"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$tmp" 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
    printf '%s: the page does not lint clean:\n%s\n' "$src" "$warnings" >&2
    exit 1
fi
# -n: no name and no time stamp in the gzip header, so the bytes depend on
# the page alone.
gzip -9n <"$tmp" >"$tmp.gz"
mv "$tmp.gz" "$out.gz"
mv "$tmp" "$out"
