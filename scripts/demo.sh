#!/bin/sh
# Shows what this build contains. Signing sample documents on the demo card
# arrives with the signer.
set -eu
build_dir=${1:-build}
echo "Veloris PDF demo"
echo "  GUI program:          $build_dir/bin/veloris-pdf"
echo "  command-line signer:  $build_dir/bin/veloris-sign"
"$build_dir/bin/veloris-sign" --version
