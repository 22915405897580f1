#!/usr/bin/env bash
# Installs what is needed, builds the program folder, adds the demo sound pack (files a real pack
# already has are kept) and starts the game offline on the bundled map.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target game
bash tools/make_sound_pack build/game/sounds >/dev/null
exec build/game/tarrowby2 --offline "$@"
