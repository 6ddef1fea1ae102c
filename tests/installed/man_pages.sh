#!/usr/bin/env bash
# man_pages.sh SOURCE: the manual pages are reproducible. Two builds of one
# source in scratch folders, given one SOURCE_DATE_EPOCH, give byte-identical
# pages dated by it; without it the pages carry the day of the last commit
# (SOURCE a git checkout), and from a copy of the source without its history
# the day of the version (BMC_VERSION_DATE in CMakeLists.txt).
set -euo pipefail
source=$(realpath "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bmc-man-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# build SOURCE DIR [VAR=VALUE...]: configures DIR and builds its pages, in
# an environment without SOURCE_DATE_EPOCH but for the one given.
build() {
    local src=$1 dir=$2
    shift 2
    cmake -S "$src" -B "$dir" -G Ninja >"$dir.log" 2>&1 &&
        env -u SOURCE_DATE_EPOCH "$@" ninja -C "$dir" man >>"$dir.log" 2>&1 ||
        { cat "$dir.log"; exit 1; }
}

# dates DIR DAY: every page in DIR/man/man1 is dated DAY.
dates() {
    local page th
    for page in "$1"/man/man1/*.1.gz; do
        th=$(gzip -dc "$page" | grep -m1 '^\.TH ')
        [[ $th == *" \"$2\""* ]] || fail "$page: $th, not dated $2"
    done
}

epoch=1000000000 # 2001-09-09, a day no build runs on
build "$source" "$scratch/a" SOURCE_DATE_EPOCH=$epoch
build "$source" "$scratch/b" SOURCE_DATE_EPOCH=$epoch
pages=("$scratch"/a/man/man1/*.1.gz)
((${#pages[@]} >= 5)) || fail "only ${#pages[@]} pages built"
for page in "${pages[@]}"; do
    cmp -s "$page" "$scratch/b/man/man1/${page##*/}" || fail "${page##*/} differs between the two builds"
done
dates "$scratch/a" 2001-09-09

# No SOURCE_DATE_EPOCH: the day of the last commit, the pages made again.
if last=$(TZ=UTC git -C "$source" log -1 --date=format-local:%Y-%m-%d --format=%cd 2>/dev/null) &&
    [[ -n $last ]]; then
    build "$source" "$scratch/a"
    dates "$scratch/a" "$last"
else
    echo "$source is not a git checkout: the day of the last commit not checked"
fi

# A copy of the source without its history: the day of the version.
day=$(sed -n 's/^set(BMC_VERSION_DATE \([0-9-]*\))$/\1/p' "$source/CMakeLists.txt")
[[ -n $day ]] || fail "no BMC_VERSION_DATE in CMakeLists.txt"
mkdir "$scratch/copy"
tar -C "$source" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$scratch/copy" -xf -
build "$scratch/copy" "$scratch/c"
dates "$scratch/c" "$day"

((failed == 0)) && echo "The pages are reproducible."
exit $failed
