#!/usr/bin/env bash
# Makes the window-state fuzzer's seed corpus: stored texts as the program writes them, texts
# of the unit tests that are refused, and bytes that are not UTF-8.
# Usage: seeds-window-state.sh <folder>
set -euo pipefail
out=$1
mkdir -p "$out"
n=0
seed() { n=$((n + 1)); printf '%s' "$1" > "$out/state-$n"; }

seed '370 162 1180 780 1.000'
seed '370 162 1180 780 1.000 max'
seed '  -40   -7 1180 780 0.92 max '
seed '100000 -100000 100 20000 .5'
seed '9 35 1095 608 0.920 max'
seed '100 80 1180 780 1.250'
seed '100 80 1180 780 1.000 MAX'
seed '+100 80 1180 780 1.000'
seed '100 80 1180 780 1..0'
seed '1000000 80 1180 780 1.000'
seed $'100 80 1180 780 1.000\xa0'
seed $'100 80 1180\xc0\x89780 1.000'
seed $'100 80 1180 780 1.000 ma\xf0'
seed $'100 80 1180 780 1.000\xe7\xff\xff\xff'
seed $'\xed\xa0\x80 100 80 1180 780 1.000'
seed $'100 80 1180 780 1.000 m\xc3\xa1x'
