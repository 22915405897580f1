#!/usr/bin/env bash
# What the program costs the machine while it is played: builds the program folder, the demo sound pack
# and the measuring tool, then runs it (bench/busy_play.cpp): a bare SDL window, busy online play
# against the scripted server and standing still offline, each on a virtual X display, with the CPU of
# the whole process and of its main thread a second, and the sound folder's file-system look-ups in busy
# play. Options go to the tool: --seconds N (each measured span, 60), --settle N (8),
# --lookup-seconds N (8), --only bare|online|offline. Needs Xvfb and xdotool; strace for the look-ups.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target game demo_sounds busy_play
exec build/bin/busy_play "$@"
