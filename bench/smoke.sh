#!/bin/sh
# CI's smoke run of one benchmark program (a test of the suite, see bench/CMakeLists.txt): each of its
# benchmarks runs once, as briefly as Google Benchmark allows, and must end without an error. The
# figures are not judged; a program that fails, skips a benchmark with an error or runs none fails.
#   sh bench/smoke.sh <benchmark program>
set -u
program="$1"
out="$(mktemp /tmp/bench-smoke.XXXXXX)"
trap 'rm -f "$out"' EXIT
listed=$("$program" --benchmark_list_tests=true | grep -c .)
# Programs with rounds of their own (start_bench) take one round.
TB_BENCH_SMOKE=1 "$program" --benchmark_min_time=0 --benchmark_color=false \
    --benchmark_out="$out" --benchmark_out_format=json
status=$?
ran=$(grep -c '"run_type": "iteration"' "$out")
failed=$(grep -c '"error_occurred": true' "$out")
echo "smoke: $listed benchmark(s) listed, $ran run, $failed with an error, exit status $status"
[ "$status" -eq 0 ] && [ "$listed" -gt 0 ] && [ "$ran" -eq "$listed" ] && [ "$failed" -eq 0 ]
