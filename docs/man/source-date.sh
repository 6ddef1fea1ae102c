#!/usr/bin/env bash
# source-date.sh SOURCE FALLBACK OUT: the date the manual pages carry, as
# seconds since the epoch, written to OUT only when it changes (so the pages
# are built again only then). Two builds of one commit give the same date:
#   SOURCE_DATE_EPOCH when it is set (as Debian's and other reproducible
#   builds set it), else the time of the last commit when SOURCE is a git
#   checkout of its own, else FALLBACK (YYYY-MM-DD, the day of the version).
set -euo pipefail
source=$1
fallback=$2
out=$3
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
    if [[ ! $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]]; then
        echo "source-date.sh: SOURCE_DATE_EPOCH is not a number of seconds: $SOURCE_DATE_EPOCH" >&2
        exit 1
    fi
    epoch=$SOURCE_DATE_EPOCH
elif top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) &&
    [[ $(realpath "$top") == $(realpath "$source") ]] &&
    epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null) && [[ -n $epoch ]]; then
    :
else
    epoch=$(date -u -d "$fallback" +%s)
fi
if [[ ! -f $out || $(<"$out") != "$epoch" ]]; then
    mkdir -p "$(dirname "$out")"
    printf '%s\n' "$epoch" >"$out.tmp"
    mv "$out.tmp" "$out"
fi
