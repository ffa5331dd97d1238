#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Trevanta need.
# Fast when everything is already there: apt is asked only for what is missing.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config git ccache
    juce-modules-source libflac-dev libcurl4-openssl-dev libpng-dev libjpeg-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    # run time: the MP3 encoder is loaded when present
    libmp3lame0
    # tests: independent references, fixture tools, a display for the window
    googletest libgtest-dev libebur128-dev clang libclang-rt-14-dev
    sox ffmpeg flac lame mpg123 xvfb xauth x11-utils xdotool openbox wmctrl python3 dbus
    fonts-inter
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
