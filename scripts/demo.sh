#!/bin/sh
# make demo: builds the demo card and shows what this build contains.
set -eu
build_dir=${1:-build}
demo_dir="$build_dir/demo"

echo "== Veloris PDF demo"
./scripts/make-demo-card.sh "$demo_dir/card"
echo
echo "  GUI program:          $build_dir/bin/veloris-pdf"
echo "  command-line signer:  $build_dir/bin/veloris-sign"
"$build_dir/bin/veloris-sign" --version
