#!/usr/bin/env bash
# Installs what is needed, builds the program folder and starts the game offline on the bundled map.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target game
exec build/game/tarrowby2 --offline "$@"
