#!/usr/bin/env bash
# Installs what is needed, builds the program folder and the demo sound pack, adds the pack to the
# program folder's sounds (files a real pack already has are kept) and starts the game offline on the
# bundled map.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target game demo_sounds
mkdir -p build/game/sounds
cp -Rn build/demo_sounds/. build/game/sounds/
exec build/game/tarrowby2 --offline "$@"
