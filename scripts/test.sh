#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test. Most tests wait on programs, servers
# and files rather than compute, so ctest runs two at a time per core, and never fewer than eight.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
jobs=$(( $(nproc) * 2 > 8 ? $(nproc) * 2 : 8 ))
ctest --test-dir build --output-on-failure --timeout 300 -j "$jobs"
