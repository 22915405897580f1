#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the client need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
    # toolchain and test frameworks
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    # media layer: window, events, controllers, mixer, panel text, view drawing
    libsdl2-dev libsdl2-mixer-dev libsdl2-ttf-dev libsdl2-gfx-dev fonts-dejavu-core
    # the panel's face is looked up through fontconfig
    libfontconfig-dev
    # formats
    nlohmann-json3-dev zlib1g-dev
    # the updater (HTTPS downloads, ZIP archives) and the network session (WebSocket on Boost.Beast,
    # TLS, the server frames' reader)
    libcurl4-openssl-dev libzip-dev libssl-dev libboost-dev libsimdjson-dev
    # the system's certificates, which "wss://" logins and the update check verify against (only
    # recommended by the TLS libraries, so not installed without being named)
    ca-certificates
    # speech engine stand-in (speech-dispatcher client library and its espeak-ng voice)
    libspeechd-dev speech-dispatcher speech-dispatcher-espeak-ng
    # tools that make the demo sound pack
    espeak-ng sox libsox-fmt-base
    # program tests that type keys into the real program's window on a virtual display
    xvfb xdotool
    # scripts/busy_play.sh counts the sound folder's file-system look-ups with it
    strace
    # 3-D audio: OpenAL Soft, loaded at run time, and its HRTF datasets
    libopenal1 libopenal-data
    # the menus' Unicode character categories
    libicu-dev
    # voice chat's audio streams
    portaudio19-dev
    # the Tk chat entry, loaded at run time by its development name (libtcl8.6.so, libtk8.6.so)
    tk8.6-dev
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
