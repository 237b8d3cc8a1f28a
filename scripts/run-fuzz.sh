#!/bin/sh
# Runs every fuzz target of a fuzz build for the given seconds, starting from
# the seed corpora, and fails when any target finds a crash, a leak, a
# timeout (over 10 s for one input) or an out-of-memory (over 2 GB). The
# growing corpora stay in <build>/fuzz-corpus, findings in
# <build>/fuzz-findings, each target's output in <build>/fuzz-logs.
# usage: run-fuzz.sh <fuzz build folder> <seconds per target> [target...]
set -u
build_dir=$1
seconds=$2
shift 2
src=$(cd "$(dirname "$0")/.." && pwd)
seeds=$build_dir/fuzz-seeds
corpus=$build_dir/fuzz-corpus
findings=$build_dir/fuzz-findings
logs=$build_dir/fuzz-logs

"$src/scripts/make-fuzz-seeds.sh" "$build_dir" "$seeds" || exit 1
mkdir -p "$corpus" "$findings" "$logs"

targets="$*"
if [ -z "$targets" ]; then
    targets=$(cd "$build_dir/fuzz" && ls -- *_fuzz)
fi

dictionary() {
    case $1 in
        pdf_*) echo "-dict=$src/fuzz/dict/pdf.dict" ;;
        seal_template_fuzz) echo "-dict=$src/fuzz/dict/xml.dict" ;;
    esac
}

failed=""
summary=""
for t in $targets; do
    mkdir -p "$corpus/$t" "$findings/$t"
    log=$logs/$t.log
    # shellcheck disable=SC2046
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build_dir/fuzz/$t" "$corpus/$t" "$seeds/$t" $(dictionary "$t") \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/$t/" >"$log" 2>&1
    rc=$?
    execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    cov=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]*' | tail -n 1)
    ft=$(grep -E '^#[0-9]+' "$log" | grep -o 'ft: [0-9]*' | tail -n 1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$rc" -eq 0 ]; then verdict=ok; else verdict="FAILED (exit $rc, see $log)"; failed="$failed $t"; fi
    line=$(printf '%-20s %8s exec/s %10s runs  %-10s %-10s %s' "$t" "${execs:-?}" "${runs:-?}" \
        "${cov:-cov: ?}" "${ft:-ft: ?}" "$verdict")
    echo "$line"
    summary="$summary$line
"
done

echo
echo "== fuzz summary ($seconds s per target)"
printf '%s' "$summary"
if [ -n "$failed" ]; then
    echo "fuzz: findings in:$failed (inputs in $findings)"
    exit 1
fi
