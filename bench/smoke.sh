#!/bin/sh
# CI's smoke run of one benchmark program (a test of the suite, see bench/CMakeLists.txt): each of its
# benchmarks goes through its loop for a short while (TB_BENCH_SMOKE_MIN_TIME seconds, 0.05 unless
# set: many iterations of a fast benchmark, at least one of a slow one), and the program must end with
# status 0, every benchmark it lists run and none with an error (a benchmark fails itself when it did
# none of the work it names, or when a refusal was printed while it ran: bench/bench_checks.h), and no
# refusal line anywhere in its output. The figures are not judged. Programs with rounds of their own
# (start_bench) take one round (TB_BENCH_SMOKE).
#   sh bench/smoke.sh <benchmark program>
set -u
program="$1"
min_time="${TB_BENCH_SMOKE_MIN_TIME:-0.05}"
# The lines the program prints when it refuses what it was given: benchcheck::REFUSALS.
refusals='\[Net\] bad |\[Net\] parse error|refused|rejected'
dir="$(mktemp -d /tmp/bench-smoke.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
listed=$("$program" --benchmark_list_tests=true | grep -c .)
TB_BENCH_SMOKE=1 "$program" --benchmark_min_time="$min_time" --benchmark_color=false \
    --benchmark_out="$dir/results.json" --benchmark_out_format=json >"$dir/output" 2>&1
status=$?
cat "$dir/output"
[ -f "$dir/results.json" ] || : >"$dir/results.json"
ran=$(grep -c '"run_type": "iteration"' "$dir/results.json")
failed=$(grep -c '"error_occurred": true' "$dir/results.json")
refused=$(grep -c -E "$refusals" "$dir/output")
echo "smoke: $listed benchmark(s) listed, $ran run, $failed with an error, $refused refusal line(s)," \
    "exit status $status"
if [ "$refused" -gt 0 ]; then
    echo "smoke: the first refusal line:"
    grep -m 1 -E "$refusals" "$dir/output"
fi
[ "$status" -eq 0 ] && [ "$listed" -gt 0 ] && [ "$ran" -eq "$listed" ] && [ "$failed" -eq 0 ] &&
    [ "$refused" -eq 0 ]
