#!/usr/bin/env bash
# Makes the update feed fuzzer's seed corpus: valid feeds and the classes of hostile bodies
# the tests refuse (tests/support/FeedBodies.h), bytes that are not UTF-8 among them. Every
# seed stays within the feed's 64 KiB.
# Usage: seeds-update-feed.sh <folder>
set -euo pipefail
out=$1
mkdir -p "$out"
n=0

# seed BYTES: one file; BYTES go through printf's %b, so \xNN and \\ work.
seed()
{
    n=$((n + 1))
    printf '%b' "$1" > "$out/$(printf '%03d' "$n").json"
}

repeat()
{
    local text=$1 count=$2 result=""
    result=$(printf "%${count}s" "" | sed "s/ /$text/g")
    printf '%s' "$result"
}

feed()
{
    printf '{"trevanta":{"version":"%s"%s,"page":"https://orvik.example/trevanta/notes","mac":"https://orvik.example/get/Trevanta.dmg","windows":"https://orvik.example/get/Trevanta.exe"}}' "$1" "${2:-}"
}

# Valid feeds.
seed "$(feed 1.2.0)"
seed ' \r\n\t{ "trevanta" : { "version" : "1.2.1" , "page" : "https://orvik.example/n" } } '
seed '{"status":"ok","trevanta":{"windows":"https://orvik.example/w.exe","extra":{"a":[1,2.5,-3e-2,true,false,null,{},[]]},"page":"https://orvik.example/p","version":"1.3.0","mac":null},"tail":[[]]}'
seed '{"trevanta":{"version":"1.2.3","page":"\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\u20ac\\uD83D\\uDE00"}}'
seed '{"trevanta":{"version":"1.2.4","page":"https://orvik.example/notas-versi\xc3\xb3n"}}'
seed '{"trev\\u0061nta":{"v\\u0065rsion":"1.2.5"}}'
seed '{"trevanta":{}}'
seed "$(feed 1.2.6 ",\"x\":$(repeat '[' 29){\"a\":1}$(repeat ']' 29)")"
seed "$(feed 1.2.7 ',"n":[0,-0,10,0.5,-0.0e0,1E5,1e+5,1e-5,123456789012345678901234567890]')"

# Quotes and nesting that once got past a nesting guard.
seed "{\"trevanta\":{\"version\":\"1.2.0\",\"x\":['\"',$(repeat '[' 50000)"
seed "{'trevanta':{'version':'1.2.0'}}"
seed "$(feed 1.2.0 ",\"x\":$(repeat '[' 31)$(repeat ']' 31)")"
seed "$(feed 1.2.0 ",\"x\":$(repeat '{"a":' 5000)1$(repeat '}' 5000)")"
seed "$(repeat '[' 40000)"

# Bytes that are not UTF-8.
seed '\xe9'
seed "$(feed 1.2.0)\\xe9"
seed "$(feed 1.2.0)\\xe2\\x82"
seed "$(feed 1.2.0 ',"x":"\xf0\x9f"')"
seed "$(feed 1.2.0 ',"x":"\xc0\x89"')"
seed "$(feed 1.2.0 ',"x":"\xed\xa0\x80"')"
seed "$(feed 1.2.0 ',"x":"\xff\x80\xf4\x90\x80\x80"')"
seed "\\xef\\xbb\\xbf$(feed 1.2.0)"
seed "$(feed 1.2.0)\\x00"
seed "$(feed 1.2.0 ',"x":"a\x00b"')"

# Numbers and versions.
seed "$(feed 1.2.0 ",\"n\":-$(repeat 6 20000)")"
seed "$(feed 1.2.0 ',"n":1e99999999999999999999,"m":-0.5E-99999999999999999999')"
seed "$(feed 1.2.0 ',"n":[01,1.,.5,-,1e+,+1,0x10,NaN,-Infinity]')"
seed "$(feed "1$(repeat .1 20000)")"
seed "$(feed "1$(repeat .1 32)")"

# Escapes, duplicates, and what follows the object.
seed '{"trevanta":{"version":"1.2.0\\",\\"x\\":\\"1"}}'
seed '{"trevanta":{"version":"1.2.0","page":"a\\"}}"}}'
seed "$(feed 1.2.0 ',"x":"\\u0000","y":"\\uD800","z":"\\uDC00","w":"\\uD83D\\u0041"')"
seed "$(feed 1.2.0 ',"x":"\\u12G4","y":"\\x41","z":"\\a"')"
seed '{"trevanta":{"version":"1.0.0"},"trevanta":{"version":"9.9.9"}}'
seed '{"trevanta":{"version":"1.0.0","version":"9.9.9"}}'
seed '{"other":{"trevanta":{"version":"1.2.0"}}}'
seed '{"trevanta":{"trevanta":{"version":"1.2.0"}}}'
seed "$(feed 1.0.0)$(feed 9.9.9)"
seed "$(feed 1.2.0) // newest"
seed '{"trevanta":{"version":"1.2.0",}}'
seed '{"trevanta":/* c */{"version":"1.2.0"}}'
seed '<!DOCTYPE html><html><body>Maintenance</body></html>'
seed '[{"trevanta":{"version":"1.2.0"}}]'
seed 'null'
seed ''
