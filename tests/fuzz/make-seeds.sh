#!/usr/bin/env bash
# Makes a fuzz target's seed corpus.
# Usage: make-seeds.sh <target> <folder>
set -euo pipefail
target=$1
out=$2
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)

case "$target" in
    fuzz_open_set) bash "$here/seeds-open-set.sh" "$out" ;;
    fuzz_settings_file) bash "$here/seeds-settings-file.sh" "$out" ;;
    fuzz_window_state) bash "$here/seeds-window-state.sh" "$out" ;;
    fuzz_handover) bash "$here/seeds-handover.sh" "$out" ;;
    fuzz_update_feed) bash "$here/seeds-update-feed.sh" "$out" ;;
    *) echo "make-seeds.sh: no seeds for $target" >&2; exit 1 ;;
esac
