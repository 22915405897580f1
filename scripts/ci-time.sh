#!/usr/bin/env bash
# What CI pays: a fresh clone built and tested as CI does (scripts/build.sh, then scripts/test.sh),
# without a compiler cache, on the cores this script may use. Prints the CPU minutes and wall time of
# the build, the wall time of the test stage, the peak memory of one compile, and the ten slowest
# compiles and tests, so a change can see its cost.
#
#   taskset -c 6,7 bash scripts/ci-time.sh [loaded] [<commit or branch>]   (default: HEAD of this checkout)
#
# "loaded": the test stage runs beside two busy loops on the cores this script may use, as on a machine
# whose cores are shared with other work (the suite must pass so); they are stopped when the script
# ends, however it ends. The clone, its build and the logs stay in a temporary folder, named at the end.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
loaded=0
if [ "${1:-}" = "loaded" ] || [ "${1:-}" = "--loaded" ]; then
    loaded=1
    shift
fi
rev="${1:-HEAD}"
cores="$(taskset -pc $$ | sed 's/.*: //')"
busy=()
stop_busy() {
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    busy=()
}
trap stop_busy EXIT
trap 'exit 130' INT TERM
work="$(mktemp -d /tmp/ci-time.XXXXXX)"
logs="$work/logs"
mkdir -p "$logs"

echo "ci-time: $(git -C "$here" rev-parse --short "$rev") on $(nproc) core(s) [$cores]$([ "$loaded" = 1 ] && echo ", tests beside two busy loops"), in $work"
git clone -q --no-hardlinks "$here" "$work/src"
git -C "$work/src" checkout -q --detach "$(git -C "$here" rev-parse "$rev")"

# Every compile measured: its wall time, CPU (user + system) and peak memory, by object file.
cat >"$work/measure" <<'EOF'
#!/usr/bin/env bash
out=unknown
for ((i = 1; i < $#; i++)); do
    if [ "${!i}" = "-o" ]; then j=$((i + 1)); out="${!j}"; fi
done
exec /usr/bin/time -a -o "$CI_TIME_UNITS" -f "%e %U %S %M $out" "$@"
EOF
chmod +x "$work/measure"
export CI_TIME_UNITS="$logs/units.txt"
: >"$CI_TIME_UNITS"

# No compiler cache: every unit is compiled as on a fresh machine.
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER CCACHE_DIR
export CMAKE_CXX_COMPILER_LAUNCHER="$work/measure"

cd "$work/src"
start=$(date +%s)
/usr/bin/time -o "$logs/build.time" -f "%e %U %S" bash scripts/build.sh >"$logs/build.log" 2>&1 ||
    { tail -40 "$logs/build.log"; echo "ci-time: the build failed (log: $logs/build.log)"; exit 1; }
built=$(date +%s)
test_status=0
if [ "$loaded" = 1 ]; then
    for _ in 1 2; do
        taskset -c "$cores" sh -c 'while :; do :; done' &
        busy+=("$!")
    done
fi
/usr/bin/time -o "$logs/test.time" -f "%e %U %S" bash scripts/test.sh >"$logs/test.log" 2>&1 || test_status=$?
stop_busy
done_at=$(date +%s)

read -r b_wall b_user b_sys <"$logs/build.time"
read -r t_wall t_user t_sys <"$logs/test.time"
echo
echo "build:  $(awk -v u="$b_user" -v s="$b_sys" 'BEGIN { printf "%.1f", (u + s) / 60 }') CPU-minutes, $(awk -v w="$b_wall" 'BEGIN { printf "%.1f", w / 60 }') minutes wall, $(wc -l <"$CI_TIME_UNITS") compiles"
echo "tests:  $(awk -v w="$t_wall" 'BEGIN { printf "%.1f", w / 60 }') minutes wall, $(awk -v u="$t_user" -v s="$t_sys" 'BEGIN { printf "%.1f", (u + s) / 60 }') CPU-minutes$([ "$loaded" = 1 ] && echo " (beside two busy loops)"); $(grep -E '^[0-9]+% tests passed' "$logs/test.log" || echo 'no summary')"
echo "in all: $(awk -v s="$((done_at - start))" 'BEGIN { printf "%.1f", s / 60 }') minutes wall"
echo
echo "peak memory of one compile: $(sort -k4,4n "$CI_TIME_UNITS" | tail -1 | awk '{ printf "%.2f GB  %s", $4 / 1048576, $5 }')"
echo
echo "the ten costliest compiles (CPU seconds, peak GB, object):"
awk '{ printf "%8.1f %6.2f  %s\n", $2 + $3, $4 / 1048576, $5 }' "$CI_TIME_UNITS" | sort -rn | head -10
echo
echo "the ten slowest tests (seconds):"
grep -E 'Test +#[0-9]+: ' "$logs/test.log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec.*/\2 \1/' |
    sort -rn | head -10 | awk '{ printf "%8.2f  %s\n", $1, $2 }'
if [ "$test_status" -ne 0 ]; then
    echo
    grep -A40 'tests failed out of' "$logs/test.log" || true
    echo "ci-time: tests failed (log: $logs/test.log)"
fi
echo
echo "logs: $logs (build.log, test.log, units.txt); the clone and its build: $work/src"
exit "$test_status"
