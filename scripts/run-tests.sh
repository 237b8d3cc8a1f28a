#!/bin/sh
# Runs the whole suite of one build folder (further arguments go to ctest,
# e.g. -R to choose suites). GUI tests need a display, so the run happens
# under a virtual X server.
set -eu
build_dir=${1:-build}
jobs=${2:-2}
shift $(( $# < 2 ? $# : 2 ))
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@"
