#!/bin/sh
# Builds a manual: the window's picture as EPS (our own converter), the
# text set by groff (-ms) into PostScript, then PDF with Ghostscript.
# LANGUAGE is "de" (German hyphenation and quotes; the default) or "en".
#
#   build-manual.sh SOURCE.ms SCREENSHOT.png PNG_TO_EPS OUTPUT.pdf [LANGUAGE]
set -eu
source=$1
screenshot=$2
converter=$3
output=$4
language=${5:-de}
case $language in
    de) macros="-mde -ms" ;;
    en) macros="-ms" ;;
    *) echo "build-manual.sh: unknown language $language" >&2; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$converter" "$screenshot" "$work/fenster.eps"
cp "$source" "$work/manual.ms"
cd "$work"
# shellcheck disable=SC2086
groff -k $macros -Tps manual.ms > manual.ps
ps2pdf -dPDFSETTINGS=/prepress manual.ps "$output.tmp"
mv "$output.tmp" "$output"
