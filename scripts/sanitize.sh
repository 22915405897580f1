#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of their own
# (build-sanitize, beside build) and runs them. A report of either fails the test that caused it.
#
#   nice -n 19 bash scripts/sanitize.sh [ctest arguments, such as -R network]
#
# The first run builds everything the tests need (a full build, several times slower than the plain
# one); later runs rebuild only what changed. SANITIZE_JOBS (default 4) bounds the compiles at once,
# each of which takes up to twice the memory of the plain build's. TARROWBY_FUZZ_ROUNDS (default
# here 5, which keeps it within its test's time-out on a loaded machine) is how many times over the
# dispatcher's fuzz test runs its plain budget; run build-sanitize/bin/fuzz_tests with a larger one
# for a longer search.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=build-sanitize
jobs=${SANITIZE_JOBS:-4}

# float-cast-overflow is not part of g++'s "undefined" set: a server number far beyond an int that
# reaches a conversion is exactly what the checks are for. Frame pointers keep the reports' stacks whole.
sanitize="-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
    -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" >/dev/null

# Everything the suite runs: the test programs, the program folder and the tools they start, and the
# benchmark programs (each runs briefly as a test).
cmake --build "$dir" -j "$jobs"

# A report ends the process that made it, so the test fails and its output holds the report.
# - halt_on_error: UndefinedBehaviorSanitizer otherwise reports and goes on, and the test could pass.
# - detect_leaks=0: the program and the tests load libraries that are not built with the sanitizers
#   (the mixer and its decoders, fontconfig, PortAudio, libspeechd, OpenAL Soft, Tk), which keep
#   allocations for the whole process by design and are never unloaded: the leak checker at exit
#   would report those in every program test. Memory errors are still caught where they happen.
# - a program test that starts the real program passes these on to it (the environment is inherited),
#   and the program's own fatal-signal handler, which writes the crash log, takes the signals it asks
#   for (allow_user_segv_handler).
# - verify_asan_link_order=0: the start benchmark preloads a probe library into the program, ahead of
#   the sanitizer's runtime.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:allow_user_segv_handler=1:strict_init_order=1:verify_asan_link_order=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1"
export TARROWBY_FUZZ_ROUNDS="${TARROWBY_FUZZ_ROUNDS:-5}"

# AddressSanitizer's frames are several times the plain build's (a guard zone around every local), so
# the stack grows by as much: a deep recursion that fits the plain build (std::regex over a long line)
# would overflow here. Threads take their default stack from this limit too.
stack=$(ulimit -s)
if [ "$stack" != unlimited ]; then ulimit -s $((stack * 4)); fi

# A sanitized test runs several times slower; the tests keep their own time-outs (two minutes each).
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
