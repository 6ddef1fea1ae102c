#!/usr/bin/env bash
# bench/window/renderer.sh BMC DISC [ROUNDS]: the window's two renderers side
# by side on an X server of its own (Xvfb, no graphics card): for each, the
# threads and resident memory of bmc at the main menu, and the processor time
# of 100 page turns in the viewer (PgDn, PgUp, 50 times), ROUNDS times each
# (default 3), alternating, so that both see the same load.
set -euo pipefail
bmc=$(realpath "$1")
disc=$(realpath "$2")
rounds=${3:-3}
drive_c=$(mktemp -d)
trap 'rm -rf "$drive_c"' EXIT
measure() {  # renderer
    local n=$((2000 + RANDOM % 50000))
    Xvfb ":$n" -noreset -screen 0 1032x776x24 -nolisten tcp 2>/dev/null &
    local xvfb=$!
    export DISPLAY=":$n"
    for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    (cd "$disc" && BMC_RENDERER=$1 BMC_VIDEO=vga SDL_AUDIODRIVER=dummy BMC_DRIVES="C=$drive_c" \
        exec "$bmc" >/dev/null 2>&1) &
    local pid=$! win=
    for _ in $(seq 200); do
        win=$(xdotool search --onlyvisible --name '^bmc$' 2>/dev/null | head -1) && [[ -n $win ]] && break
        sleep 0.1
    done
    xdotool windowfocus "$win"; sleep 1.5
    xdotool key Return; sleep 1
    local threads rss
    threads=$(ls "/proc/$pid/task" | wc -l)
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    xdotool key i; sleep 0.7; xdotool key Return; sleep 1
    local t0 t1
    t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    for _ in $(seq 50); do xdotool key Next Prior; done
    sleep 2
    t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    printf '%-12s threads %3d  resident %7d kB  100 page turns %5d ms of processor\n' \
        "$1" "$threads" "$rss" $(((t1 - t0) * 1000 / $(getconf CLK_TCK)))
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null || true
}
for _ in $(seq "$rounds"); do
    measure software
    measure accelerated
done
