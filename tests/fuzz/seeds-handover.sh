#!/usr/bin/env bash
# Makes the hand-over fuzzer's seed corpus: payloads and argument lists from the hostile
# tables of the command-line and hand-over tests, bytes that are not UTF-8 among them.
# Usage: seeds-handover.sh <folder>
set -euo pipefail
out=$1
mkdir -p "$out"

seed() { printf "$2" > "$out/$1"; }

seed two-parameters        '/sets/friday night.wav\0two\0'
seed empty-parameters      '\0\0\0'
seed no-terminator         '/a.wav'
seed letter                '/\xc3\xb1.wav\0'
seed four-byte-letter      '/\xf0\x9f\x8e\xa7.flac\0'
seed bad-before-slashes    '/\xd6//x.wav\0'
seed bad-then-set          '/\xd6//x.wav\0/tmp/a.wav\0'
seed cut-sequence          '/\xc3'
seed stray-continuation    '/\x80\0'
seed overlong-slash        '\xc0\xafx\0'
seed overlong-nul          '/\xc0\x80\0'
seed overlong-three        '/\xe0\x80\xaf\0'
seed surrogate             '/\xed\xa0\x80.wav\0'
seed above-unicode         '/\xf4\x90\x80\x80\0'
seed bad-lead              '/\xfe\xff\0'
seed valid-slashes         '//tmp//a.wav\0/tmp/./a.wav\0/tmp/x/../a.wav\0'
seed relative              'a.wav\0./a.wav\0../a.wav\0~/a.wav\0'
seed quoted                '"/tmp/a b.wav"\0\x27/tmp/c.wav\x27\0'

# Thousands of parameters, and one long path of "./" steps.
{ for i in $(seq 1 3000); do printf '/%d\0' "$i"; done; } > "$out/thousands"
{ printf '/'; for i in $(seq 1 3000); do printf './'; done; printf 'a.wav\0'; } > "$out/long-path"
