#!/usr/bin/env bash
# Masters the sample disc: build-disc.sh SOURCE OUTPUT MKDISC MKFONT MKICONS FONTDIR
#   SOURCE/install/      the documents, copied as they are
#   SOURCE/files/CAT/    each category's plain files and its FILES.BBS
#   SOURCE/zips/CAT/ARC/ the text that goes into CAT/ARC.ZIP
#   SOURCE/art/icons.txt the icon pictures: install/INSTALL.QWL (mkicons)
#   FONTDIR              the console fonts: install/BOLD.F14 from
#                        Uni2-TerminusBold14, install/FONT.F14 from Uni2-VGA14 (mkfont)
# Text gets DOS line ends (CR LF). Archives are made deterministic: fixed
# times, sorted entries, no extra attributes. The disc is assembled next to
# OUTPUT and moved into place only when mkdisc and mkdisc --check succeed.
set -euo pipefail
src=$(cd "$1" && pwd)
out=$2
mkdisc=$3
mkfont=$4
mkicons=$5
fontdir=$6
export TZ=UTC LC_ALL=C

stage="$out.new"
rm -rf "$stage"
mkdir -p "$stage"
stage=$(cd "$stage" && pwd)

cp -R "$src/install" "$stage/install"
for dir in "$src"/files/*/; do
    cp -R "$dir" "$stage/$(basename "$dir")"
done
find "$stage" -type f -exec sed -i 's/\r\?$/\r/' {} +

# The screen fonts and the icon library (binary: made after the line ends).
"$mkfont" --also "$fontdir/Uni2-VGA14.psf.gz" "$fontdir/Uni2-TerminusBold14.psf.gz" \
    "$stage/install/BOLD.F14"
"$mkfont" "$fontdir/Uni2-VGA14.psf.gz" "$stage/install/FONT.F14"
"$mkicons" "$src/art/icons.txt" "$stage/install/INSTALL.QWL"

for catdir in "$src"/zips/*/; do
    cat=$(basename "$catdir")
    mkdir -p "$stage/$cat"
    for arcdir in "$catdir"*/; do
        arc=$(basename "$arcdir")
        work=$(mktemp -d)
        cp -R "$arcdir". "$work/"
        find "$work" -type f -exec sed -i 's/\r\?$/\r/' {} +
        find "$work" -exec touch -h -d '1996-01-01 12:00:00' {} +
        rm -f "$stage/$cat/$arc.ZIP"
        (cd "$work" && find . -mindepth 1 | sed 's|^\./||' | sort |
            zip -X -q -@ "$stage/$cat/$arc.ZIP")
        rm -rf "$work"
    done
done
find "$stage" -exec touch -h -d '1996-04-01 12:00:00' {} +

"$mkdisc" --categories "$src/categories.txt" "$stage"
"$mkdisc" --check "$stage" >/dev/null
rm -rf "$out"
mv "$stage" "$out"
echo "Sample disc ready in $out"
