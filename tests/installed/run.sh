#!/usr/bin/env bash
# run.sh MODE BUILD SOURCE TEST: lays out the installed tree and runs the
# test program TEST against it from its own files only.
#   MODE install  `cmake --install BUILD` into a scratch prefix
#   MODE package  the Debian package CPack makes from BUILD (its file name and
#                 computed library dependencies checked, lintian clean),
#                 its contents unpacked with dpkg-deb -x into a scratch root
# TEST is copied beside the tree and run from another folder in a mount
# namespace where BUILD and SOURCE are empty folders, as if renamed away.
# Exit 77 (skipped) where no mount namespace can be made.
set -euo pipefail
mode=$1
build=$(realpath "$2")
source=$(realpath "$3")
test=$4

scratch=$(mktemp -d "${TMPDIR:-/tmp}/bmc-installed-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

case $mode in
install)
    cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
    prefix=$scratch/prefix
    ;;
package)
    if ! (cd "$scratch" && cpack -G DEB -B "$scratch/pkg" --config "$build/CPackConfig.cmake" \
        >"$scratch/cpack.log" 2>&1); then
        cat "$scratch/cpack.log"
        exit 1
    fi
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    deb=$scratch/pkg/bmc_${version}_$(dpkg --print-architecture).deb
    [[ -f $deb ]] || { echo "no $deb:"; ls "$scratch/pkg"; exit 1; }
    # The runtime libraries come from dpkg-shlibdeps, not from a list.
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for lib in 'libc6 ' 'libstdc\+\+6 ' 'libncursesw6 ' 'libsdl2-2\.0-0 ' 'libzip[0-9]+ ' 'zlib1g '; do
        grep -Eq "(^|, )$lib" <<<"$depends" || { echo "Depends lacks ${lib% }"; exit 1; }
    done
    # Debian's own checks of a package: no error and no warning.
    if ! lintian --tag-display-limit 0 --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1; then
        echo "lintian finds faults in the package:"
        grep -v '^running with root privileges' "$scratch/lintian.log"
        exit 1
    fi
    dpkg-deb -x "$deb" "$scratch/root"
    prefix=$scratch/root/usr
    ;;
*)
    echo "run.sh: MODE is install or package" >&2
    exit 2
    ;;
esac

cp "$test" "$scratch/test_installed"
mkdir "$scratch/elsewhere"
if unshare --mount true 2>/dev/null; then
    namespace=(unshare --mount)
elif unshare --mount --map-root-user true 2>/dev/null; then
    namespace=(unshare --mount --map-root-user)
else
    echo "no mount namespace here (unshare --mount): the build folder cannot be hidden"
    exit 77
fi
"${namespace[@]}" bash -c '
    set -e
    mount -t tmpfs -o ro,size=1m bmc-hidden "$1"
    [[ $2 == "$1"/* ]] || mount -t tmpfs -o ro,size=1m bmc-hidden "$2"
    cd "$3/elsewhere"
    BMC_INSTALLED_ROOT=$4 BMC_HIDDEN=$1:$2 exec "$3/test_installed"
' hide "$source" "$build" "$scratch" "$prefix"
