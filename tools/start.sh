#!/usr/bin/env bash
# Starts the built program.
cd "$(dirname "$0")/.."
app=build/release/app/Trevanta_artefacts/Release/Trevanta
if [ -x "$app" ]; then
    exec "$app" "$@"
fi
echo "The window is not built yet: this build holds the audio engine, the skins and look and feel, and their tests."
