#!/usr/bin/env bash
# Makes the screenshots in docs/screenshots: bmc on the sample disc in its
# window (BMC_VIDEO=vga) on an X server of its own, in graphics mode and in
# text mode (/t), driven by keys sent with xdotool; the pictures are the
# program's own (SIGUSR1). Needs a built tree (./run or ./test) and the
# packages xvfb and xdotool.
#   docs/make-screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bmc=$(<"$build/bmc.path")
out=$PWD/docs/screenshots
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$out"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")

# shoot NAME: the program's picture of what it shows now
shoot() {
    local before
    before=$(ls "$work"/shots | wc -l)
    kill -USR1 "$pid"
    for _ in $(seq 100); do
        (( $(ls "$work"/shots | wc -l) > before )) && break
        sleep 0.1
    done
    sleep 0.3
    cp "$(ls -t "$work"/shots/*.png | head -1)" "$out/$1.png"
    echo "$out/$1.png"
}
keys() {
    for k in "$@"; do xdotool key --window "$win" "$k" 2>/dev/null || true; sleep 1.5; done
}

for mode in graphics text; do
    mkdir -p "$work/shots" && rm -f "$work"/shots/*
    args=()
    [[ $mode == text ]] && args=(/t)
    (cd "$build/disc" && BMC_VIDEO=vga BMC_SCREENSHOT_DIR="$work/shots" XDG_DATA_HOME="$work" \
        exec "$bmc" "${args[@]}") &
    pid=$!
    win=
    for _ in $(seq 100); do
        win=$(xdotool search --name '^bmc$' 2>/dev/null | head -1) && [[ -n $win ]] && break
        sleep 0.1
    done
    sleep 2.5
    shoot "title-$mode"
    keys Return
    shoot "menu-$mode"
    keys Return Return
    shoot "document-$mode"
    keys Escape Escape Escape r
    shoot "regform-$mode"
    keys Escape s
    sleep 1
    keys F10
    shoot "browser-$mode"
    keys Escape Escape Escape
    wait "$pid" || true
done
