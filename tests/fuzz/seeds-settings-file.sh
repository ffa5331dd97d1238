#!/usr/bin/env bash
# Makes the settings-file fuzzer's seed corpus: settings documents as the program writes them,
# and the damaged ones of the unit tests' table (bytes that are not UTF-8 among them).
# Usage: seeds-settings-file.sh <folder>
set -euo pipefail
out=$1
mkdir -p "$out"

head='<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
tail='</PROPERTIES>\n'
entry() { printf '  <VALUE name="%s" val="%s"/>\n' "$1" "$2"; }

{
    printf "$head"
    entry skin dark; entry language es; entry autoTarget 0; entry targetLufs -14.10000038146973
    entry amount 0.800000011920929; entry rangeDb 6; entry ride 2; entry limitDb 1; entry ceilingDb -0.1000000014901161
    entry fadeInSeconds 12; entry fadeOutSeconds 30; entry outputFormat 4; entry view compare
    entry lastFolder '/home/dj/Sets &quot;A&amp;B&quot; &lt;1&gt; caf&#233; &#127911;'
    entry windowState '370 162 1180 780 1.000 max'; entry autoUpdateCheck 1
    entry lastUpdateCheck 1767000000000; entry skippedVersion 1.0.7
    printf "$tail"
} > "$out/full.settings"

printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES/>\n' > "$out/empty-properties.settings"
printf '\xef\xbb\xbf<PROPERTIES><VALUE val='"'"'1'"'"' name='"'"'ride'"'"'></VALUE></PROPERTIES>' > "$out/bom-single-quotes.settings"
{ printf "$head"; entry windowState $'100 80 1180 780 1.000\xa0'; printf "$tail"; } > "$out/window-state-a0.settings"
{ printf "$head"; entry windowState $'100 80 1180\xc0\x89780 1.000'; printf "$tail"; } > "$out/window-state-overlong.settings"
{ printf '<?xml version="1.0" encoding="UTF-8"?\n\n<PROPERTIES>\n  <VALUE name="skin" val=\xe7\xff\xff\xff/>\n'
  entry ride 1; printf "$tail"; } > "$out/unquoted-high-bytes.settings"
printf '<?xml version="1.0"' > "$out/cut-19.settings"
{ printf "$head"; entry rangeDb -1000; entry ceilingDb 1000; entry limitDb 1; entry targetLufs 1e999
  entry amount nan; entry fadeInSeconds -inf; entry ride 12abc; entry outputFormat 99999999999999999999
  entry ride 0; printf "$tail"; } > "$out/numbers.settings"
{ printf "$head"; entry skin '&#0;'; entry view '&#xD800;'; entry lastFolder '&lt;a/&gt;'; printf "$tail"; } > "$out/references.settings"
{ printf "$head"; printf '  <VALUE name="skin" val="dark"><a><b/></a></VALUE>\n'; printf "$tail"; } > "$out/nested.settings"
printf '<!DOCTYPE p [<!ENTITY e "x">]><PROPERTIES><VALUE name="skin" val="&e;"/></PROPERTIES>' > "$out/doctype.settings"
printf 'PROP\x01\x00\x00\x00skin\x00dark\x00' > "$out/binary.settings"
: > "$out/empty.settings"
