#!/bin/sh
# The smoke run (smoke.sh) passes a sound benchmark program and fails one broken each way benchmarks have
# been broken, for the reason it was broken (a test of the suite, see bench/CMakeLists.txt).
#   sh bench/smoke_test.sh <smoke_fixture program>
set -u
here="$(dirname "$0")"
fixture="$1"
log="$(mktemp /tmp/bench-smoke-test.XXXXXX)"
trap 'rm -f "$log"' EXIT
faults=0
# TB_SMOKE_FIXTURE, whether the smoke run passes, and what its output must say.
while IFS='|' read -r mode passes says; do
    TB_SMOKE_FIXTURE="$mode" sh "$here/smoke.sh" "$fixture" >"$log" 2>&1
    status=$?
    if [ "$passes" = yes ] && [ "$status" -ne 0 ]; then
        echo "FAIL $mode: the smoke run failed a sound program"
        faults=$((faults + 1))
    elif [ "$passes" = no ] && [ "$status" -eq 0 ]; then
        echo "FAIL $mode: the smoke run passed a broken program"
        faults=$((faults + 1))
    elif ! grep -q -F -- "$says" "$log"; then
        echo "FAIL $mode: the smoke run's output does not say \"$says\""
        faults=$((faults + 1))
    else
        echo "ok   $mode: $says"
        continue
    fi
    sed 's/^/    | /' "$log" | tail -n 25
done <<'CASES'
sound|yes|1 benchmark(s) listed, 1 run, 0 with an error, 0 refusal line(s), exit status 0
refusal|no|the program refused what it was given
idle|no|did none of the work it names: steps is 0
empty_entry|no|module 'sound' is bound with empty entries at positions 44 (
null_call|no|1 benchmark(s) listed, 0 run, 0 with an error, 0 refusal line(s),
stray_refusal|no|1 refusal line(s), exit status 0
CASES
[ "$faults" -eq 0 ]
