#!/usr/bin/env bash
# hardening_check.sh SOURCE: packaging/check-hardening, which ./package runs on
# its programs, tells a program built with Debian's hardening flags from one
# that lacks any of them, naming what it lacks. Small C programs built with
# the flags of each case below, each found in a folder beside a file that is
# not ELF.
set -euo pipefail
source=$(realpath "$1")
check=$source/packaging/check-hardening
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bmc-hardening-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0

# One that calls C library functions with checked variants (strcpy, printf),
# one that calls none.
cat >"$scratch/calls.c" <<'EOF'
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
    char name[16];
    strcpy(name, argc > 5 ? argv[1] : "x");
    printf("%s %d\n", name, argc);
    return 0;
}
EOF
echo 'int main(void) { return 0; }' >"$scratch/bare.c"

debian=$(export DEB_BUILD_MAINT_OPTIONS=hardening=+all
         echo "$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get LDFLAGS)")
now='-Wl,-z,relro -Wl,-z,now'
# program | compiler and linker flags | status | what it says (a line of its
# output, or "-" for the summary of a pass)
cases=(
    "calls|$debian|0|-"
    "calls|-O2 -D_FORTIFY_SOURCE=2 -fPIE -pie $now|0|-"
    "bare|-O2 -fPIE -pie $now|0|-"
    "calls|-O2 -fPIE -pie $now|1|not hardened: no fortify"
    "calls|-O0 -D_FORTIFY_SOURCE=2 -fPIE -pie $now|1|not hardened: no fortify"
    "calls|-O2 -D_FORTIFY_SOURCE=2 -fPIE -pie -Wl,-z,relro -Wl,-z,lazy|1|not hardened: no bindnow"
    "calls|-O2 -D_FORTIFY_SOURCE=2 -fPIE -pie -Wl,-z,norelro -Wl,-z,now|1|not hardened: no relro"
    "calls|-O2 -D_FORTIFY_SOURCE=2 -fno-pie -no-pie $now|1|not hardened: no pie"
    "calls|-O2 -fno-pie -no-pie -Wl,-z,norelro -Wl,-z,lazy|1|not hardened: no pie relro bindnow fortify"
)
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r program flags want_status want <<<"$c"
    n=$((n + 1))
    dir=$scratch/case$n
    mkdir -p "$dir/bin"
    echo "not a program" >"$dir/README"
    # shellcheck disable=SC2086  # the flags are words
    gcc $flags -Wno-cpp "$scratch/$program.c" -o "$dir/bin/$program" 2>"$dir/gcc.log" ||
        { echo "FAIL: case $n ($flags) does not build:"; cat "$dir/gcc.log"; failed=1; continue; }
    set +e
    out=$("$check" "$dir" 2>&1)
    status=$?
    set -e
    [[ $want == - ]] && want="hardened: 1 ELF files (pie, relro, bindnow, fortify)"
    [[ $want_status != 0 ]] && want="$dir/bin/$program: $want"
    if [[ $status != "$want_status" || $out != "$want" ]]; then
        echo "FAIL: $program with $flags: exit $status, said"
        echo "  $out"
        echo "expected exit $want_status, saying"
        echo "  $want"
        failed=1
    fi
done

# No ELF file at all is bad use, not a pass.
mkdir "$scratch/empty"
echo "not a program" >"$scratch/empty/README"
set +e
out=$("$check" "$scratch/empty" 2>&1)
status=$?
set -e
[[ $status == 2 && $out == "check-hardening: no ELF file in $scratch/empty" ]] ||
    { echo "FAIL: a folder without ELF files: exit $status, said: $out"; failed=1; }

((failed == 0)) && echo "check-hardening: ${#cases[@]} builds and an empty folder told apart"
exit $failed
