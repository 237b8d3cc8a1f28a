#!/bin/sh
# Builds the German manual: the window's picture as EPS (our own converter),
# the text set by groff (-ms) into PostScript, then PDF with Ghostscript.
#
#   build-manual.sh SOURCE.ms SCREENSHOT.png PNG_TO_EPS OUTPUT.pdf
set -eu
source=$1
screenshot=$2
converter=$3
output=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$converter" "$screenshot" "$work/fenster.eps"
cp "$source" "$work/handbuch.ms"
cd "$work"
groff -k -mde -ms -Tps handbuch.ms > handbuch.ps
ps2pdf -dPDFSETTINGS=/prepress handbuch.ps "$output.tmp"
mv "$output.tmp" "$output"
