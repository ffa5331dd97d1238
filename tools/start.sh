#!/usr/bin/env bash
# Starts the built program; its arguments are passed on, so a set file named here opens:
#   bash tools/start.sh "/path/to/friday night.wav"
# A second start hands its set to the window that is already open.
cd "$(dirname "$0")/.."
app=build/release/app/Trevanta
if [ ! -x "$app" ]; then
    echo "Trevanta is not built yet: build it with the first command of the README." >&2
    exit 1
fi
exec "$app" "$@"
