#!/usr/bin/env bash
# Makes the fuzzer's seed corpus: one small valid file of each kind the program opens.
# Usage: seeds-open-set.sh <folder>
set -euo pipefail
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sox -n -r 8000 -c 1 -b 16 "$tmp/tone.wav" synth 0.05 sine 440
sox -n -r 8000 -c 2 -b 24 "$out/stereo24.wav" synth 0.03 sine 440
sox -n -r 8000 -c 1 -b 32 -e floating-point "$out/float.wav" synth 0.03 sine 440
cp "$tmp/tone.wav" "$out/pcm16.wav"
ffmpeg -v error -y -i "$tmp/tone.wav" -rf64 always "$out/rf64.wav"
sox "$tmp/tone.wav" "$out/pcm16.aiff"
sox "$tmp/tone.wav" -b 8 "$out/pcm8.aif"
sox "$tmp/tone.wav" "$out/pcm16.aifc"
flac --silent --no-padding -f "$tmp/tone.wav" -o "$out/pcm16.flac"
sox -n -r 32000 -c 1 -b 16 "$tmp/mp3.wav" synth 0.2 sine 440
lame --quiet -b 32 "$tmp/mp3.wav" "$out/cbr.mp3"
lame --quiet -V 6 --tt Seed --add-id3v2 "$tmp/mp3.wav" "$out/vbr.mp3"
ffmpeg -v error -y -i "$tmp/mp3.wav" -c:a mp2 -b:a 64k -f mp2 "$out/layer2.mp3"
